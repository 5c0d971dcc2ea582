#pragma once
// THtmlSmtpCli: the client that sends either the plain message of TSmtpCli (ContentType
// smtpPlainText, body from PlainText) or an HTML message (smtpHtml, the default):
//
//   with attachments                          without attachments
//   multipart/mixed (outer)                   multipart/related (outer)
//     multipart/related (middle)                multipart/alternative (middle)
//       multipart/alternative (inner)             text/plain  (PlainText, quoted-printable)
//         text/plain  (PlainText, q-p)            text/html   (HtmlText, quoted-printable)
//         text/html   (HtmlText, q-p)           one inline part per image, Content-ID IMAGE<n>
//       one inline part per image
//     one attachment part per file, X-File-ID FILE<k>
//
// The three boundaries share "----=_NextPart_000_" + tick count and a random suffix and differ
// in "_0.", "_1.", "_2.". The process-header hook of every DATA request in HTML mode makes new
// boundaries, restarts the producer and replaces the header's Content-Type line; the get-data
// hook then hands out one body line per call (an encoded chunk of a file counts as one line).
//
// Images and attachments are read only during DATA. A file that cannot be opened or read then
// ends the DATA request with 500 (LastResponse names the file) and drops the connection without
// the final ".", so the server never accepts a message that lacks parts.
// In HTML mode OnBeforeFileOpen and OnAfterFileOpen are raised with the part index (images
// first, then attachments, from 1); their Abort actions abort, the other actions change nothing
// (the part header is already on its way when the file is opened), except that OnAfterFileOpen
// answering a failed open with Next or Retry sends the part with empty content.
#include <cstdint>

#include "smtp/CustomSslSmtpCli.h"

namespace qor {

enum THtmlPartState : std::uint8_t {
  htmlIntro,
  htmlPlainPart,
  htmlHtmlPart,
  htmlImageParts,
  htmlFileParts,
  htmlDone
};

class THtmlSmtpCli : public TCustomSslSmtpCli {
 public:
  explicit THtmlSmtpCli(TComponent* owner = nullptr, std::string name = {});

  TStringList PlainText;  // the text/plain alternative, or the whole plain body
  TStringList HtmlText;   // the text/html alternative

  const TStringList& EmailImages() const { return FEmailImages; }
  // As SetEmailFiles: trims the entries, skips empty ones and throws SmtpException
  // "File not found '<entry>'" at the first missing file (the ones accepted before it stay).
  void SetEmailImages(const TStringList& files);
  // Appends one image without checking it; the caller has just seen the file exist.
  void AddEmailImage(const std::string& path) { FEmailImages.Add(path); }

  const std::string& HtmlCharSet() const { return FHtmlCharSet; }
  // As SetCharSet: lower-cased; an empty value selects the system code page; an unknown one
  // falls back to it and throws SmtpException "Charset \"<value>\" is not supported".
  void SetHtmlCharSet(const std::string& value);
  int HtmlCodePage() const { return FHtmlCodePage; }
  bool HtmlConvertToCharset = false;  // convert HtmlText from the system code page
  std::string HtmlImageCidSuffix;     // appended to every image's content id

  // The boundaries of the message being sent (empty before the first HTML DATA).
  const std::string& OuterBoundary() const { return FOuter; }
  const std::string& MiddleBoundary() const { return FMiddle; }
  const std::string& InnerBoundary() const { return FInner; }

 protected:
  void PrepareMessage() override;
  void SetBodyText() override;
  // The plain message ends with its text: no lines are asked of OnGetData.
  bool ExtraLinesWanted() const override { return false; }
  void TriggerProcessHeader(TStringList& hdrLines) override;
  // The plain client's rewrite of the Content-Type line has no place in an HTML message.
  bool PlainBody() const override { return !HtmlMode(); }
  void TriggerGetData(int lineNum, char* msgLine, int maxLen, bool& more) override;
  void MakeBoundaries();

 private:
  bool HtmlMode() const { return ContentType() == smtpHtml; }
  std::size_t PartCount() const { return FEmailImages.Count() + EmailFiles().Count(); }
  // The next body line of the HTML message; false once it is complete (or a file failed).
  // Text is set for a line of the two text parts.
  bool NextHtmlLine(std::string& line, bool& text);
  // Queues the header of one text alternative and sets its text into the encoder.
  void StartAlternative(const std::string& boundary, const std::string& type,
                        const std::string& charset, const TStringList& text,
                        const TBodyTextOptions& options);
  // Queues the header lines of the image or attachment at FPartIndex.
  void QueuePartHeader();
  // Opens the file of the current part; false when the body must end.
  bool OpenPartFile();
  std::string PartPath() const;
  // The file name as written in the name and filename parameters (never folded).
  std::string PrepareHtmlName(const std::string& name) const;
  void ResetProducer();

  TStringList FEmailImages;
  std::string FHtmlCharSet;
  int FHtmlCodePage = 0;
  bool FHtmlMultiByte = false;

  std::string FOuter, FMiddle, FInner;
  THtmlPartState FPart = htmlIntro;
  std::size_t FPartIndex = 1;  // 1-based over the images, then the attachments
  bool FOpenPending = false;   // the part header is queued; its file opens with the next line
};

class TSslHtmlSmtpCli : public THtmlSmtpCli {
 public:
  using THtmlSmtpCli::THtmlSmtpCli;
};

}  // namespace qor
