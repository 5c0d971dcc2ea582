#pragma once
// TSmtpCli: the client that composes a plain-text message with optional file attachments.
// It builds the header block at every DATA request, hands out the body one line per call of the
// get-data hook and streams each attachment in base64 chunks from disk.
//
// Body, in the order the line pump sends it:
//   without attachments: the text lines, then lines from OnGetData;
//   with attachments:    "This is a multipart MIME message.", "", "--" boundary, the text part
//                        header, "", the text lines, lines from OnGetData, then per file "",
//                        "--" boundary, its part header, "", its encoded content; finally "",
//                        "--" boundary "--".
// An attachment that cannot be opened or read once DATA has begun, or that holds fewer bytes than
// when it was opened, ends the DATA request with 500 (LastResponse names the file) and drops the
// connection without the final ".", so the server discards the incomplete message.
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "smtp/CustomSmtpClient.h"
#include "smtp/MimeTypes.h"
#include "smtp/SmtpAddress.h"
#include "smtp/SmtpHeaderLines.h"
#include "smtp/SmtpMessageText.h"

namespace qor {

enum TSmtpPriority : std::uint8_t {
  smtpPriorityNone = 0,
  smtpPriorityHighest = 1,
  smtpPriorityHigh = 2,
  smtpPriorityNormal = 3,
  smtpPriorityLow = 4,
  smtpPriorityLowest = 5
};

enum TSmtpShareMode : std::uint8_t {
  smtpShareCompat = 0,
  smtpShareExclusive = 1,
  smtpShareDenyWrite = 2,
  smtpShareDenyRead = 3,
  smtpShareDenyNone = 4
};

enum TSmtpBeforeOpenFileAction : std::uint8_t {
  smtpBeforeOpenFileNone = 0,
  smtpBeforeOpenFileNext = 1,
  smtpBeforeOpenFileAbort = 2
};

enum TSmtpAfterOpenFileAction : std::uint8_t {
  smtpAfterOpenFileNone = 0,
  smtpAfterOpenFileNext = 1,
  smtpAfterOpenFileRetry = 2,
  smtpAfterOpenFileAbort = 3
};

class TSmtpCli : public TCustomSmtpClient {
 public:
  using TAttachContentType = std::function<void(
      TComponent* sender, int fileNumber, const std::string& fileName, std::string& contentType)>;
  using TAttachContentTypeEh =
      std::function<void(TComponent* sender, int fileNumber, const std::string& fileName,
                         std::string& contentType, TSmtpEncoding& attEncoding)>;
  using TAttachHeader = std::function<void(TComponent* sender, int fileNumber,
                                           const std::string& fileName, TStringList& hdrLines)>;
  using TBeforeFileOpen = std::function<void(
      TComponent* sender, int idx, const std::string& fileName, TSmtpBeforeOpenFileAction& action)>;
  using TFileOpen = std::function<void(TComponent* sender, int idx, const std::string& fileName,
                                       std::unique_ptr<std::istream>& stream)>;
  using TAfterFileOpen =
      std::function<void(TComponent* sender, int idx, const std::string& fileName,
                         const std::exception* e, TSmtpAfterOpenFileAction& action)>;

  explicit TSmtpCli(TComponent* owner = nullptr, std::string name = {});
  ~TSmtpCli() override;

  // Header fields.
  std::string HdrFrom, HdrCc, HdrReplyTo, HdrReturnPath, HdrSender, HdrSubject;
  // Mailboxes parsed by the caller: when not empty, the To, Cc and Reply-To lines are made of
  // them instead of HdrTo, HdrCc and HdrReplyTo.
  std::vector<TParsedAddress> HdrToList, HdrCcList, HdrReplyToList;
  // Lines of the caller's own, after the builder's: names that IsFieldName takes and
  // IsBuilderOwnedField refuses, values in UTF-8 without CR, LF or NUL (AddFieldAsWritten).
  std::vector<THeaderField> HdrExtraFields;
  TSmtpPriority HdrPriority = smtpPriorityNone;
  bool ConfirmReceipt = false;
  std::string XMailer;  // "%VER%" in any case becomes the client's version text
  // Header values are already in their final form (for example UTF-8 text): they are written as
  // given, without the conversion that ConvertToCharset applies to the body.
  bool HdrAsGiven = false;

  // Body.
  const TStringList& MailMessage() const { return FMailMessage; }
  void SetMailMessage(const TStringList& lines) { FMailMessage = lines; }
  const TStringList& EmailFiles() const { return FEmailFiles; }
  // The last DATA ended because an attachment or image could not be read.
  bool AttachmentFailed() const { return FAttachFailed; }
  // Trims the entries, skips empty ones; throws SmtpException "File not found '<entry>'" at the
  // first missing file (the ones accepted before it stay).
  void SetEmailFiles(const TStringList& files);
  const std::string& CharSet() const { return FCharSet; }
  // Throws SmtpException "Charset \"<value>\" is not supported" and falls back to the system
  // code page's name when the name is in no row or its code page is unavailable.
  void SetCharSet(const std::string& value);
  int CharSetCodePage() const { return FCodePage; }
  bool ConvertToCharset = false;
  TSmtpDefaultEncoding DefaultEncoding = smtpEnc7bit;
  bool Allow8bitChars = true;
  bool WrapMessageText = false;
  int WrapMsgMaxLineLen() const { return FWrapMsgMaxLineLen; }
  void SetWrapMsgMaxLineLen(int value);  // clamped to 16..1022
  bool FoldHeaders = false;
  TSmtpContentType ContentType() const { return FContentType; }
  virtual void SetContentType(TSmtpContentType value);
  TSmtpShareMode ShareMode = smtpShareDenyWrite;

  TAttachContentType OnAttachContentType;
  TAttachContentTypeEh OnAttachContentTypeEh;
  TAttachHeader OnAttachHeader;
  TBeforeFileOpen OnBeforeFileOpen;
  TFileOpen OnFileOpen;
  TAfterFileOpen OnAfterFileOpen;
  // A line for the owner's log about something the message went out despite: an attachment or
  // image that grew while it was read is sent as it stood when opened.
  TTextEvent OnWarning;

  // Runs PrepareMessage, then the DATA request.
  void Data() override;

  static constexpr const char* kVersion = "8.55";

 protected:
  virtual void PrepareMessage();
  // Sets the body text into the encoder; the HTML client supplies its own.
  virtual void SetBodyText();
  // The body text's charset and encoding settings.
  TBodyTextOptions BodyTextOptions() const;
  void BuildHeaderLines() override;
  void TriggerHeaderLine(char* line, int size) override;
  void TriggerGetData(int lineNum, char* msgLine, int maxLen, bool& more) override;
  virtual void TriggerAttachContentType(int fileNumber, const std::string& fileName,
                                        std::string& contentType);
  virtual void TriggerAttachContentTypeEh(int fileNumber, const std::string& fileName,
                                          std::string& contentType, TSmtpEncoding& attEncoding);
  virtual void TriggerAttachHeader(int fileNumber, const std::string& fileName,
                                   TStringList& hdrLines);
  // Whether OnGetData is asked for lines after the text.
  virtual bool ExtraLinesWanted() const { return true; }
  // False while a subclass writes the message's own Content-Type (the HTML body): the header-line
  // hook then leaves that line alone.
  virtual bool PlainBody() const { return true; }
  // The attachment name converted to the charset, or encoded words (Encoded set) when 8-bit text
  // is not allowed, with the settings copied into the header list.
  std::string EncodeAttachName(const std::string& name, int width, bool fold, bool& encoded) const;
  // The attachment name as written in the name and filename parameters.
  std::string PrepareAttachName(const std::string& name) const;
  // The filename parameter: filename= and the quoted prepared name, or, when the name had to be
  // encoded, its RFC 2231 form in the charset (which every reader decodes, unlike encoded words
  // inside a parameter).
  std::string FileNameParameter(const std::string& name, const std::string& prepared) const;
  // Opens the file (OnFileOpen may supply the stream) and raises OnAfterFileOpen; After holds the
  // handler's choice. False when the open failed and no handler chose another action: the
  // request has then failed.
  bool OpenFileStream(int idx, const std::string& path, TSmtpAfterOpenFileAction& after);
  // Next line of the attachment phase; false when the body is complete.
  bool NextAttachmentLine(std::string& line);
  void CloseFile();
  void CloseAttachment() override { CloseFile(); }
  // The part writer shared with the HTML client. ChoosePartType: the content type of the part
  // for file Name (by its extension, the system's table before the built-in one, then the two
  // handlers) and its transfer encoding (FAttEncoding, base64 unless a handler chose another).
  // TransferEncodingLine: the part's Content-Transfer-Encoding line. ReadPartLine: the next
  // encoded line of the open file; More is cleared at its end, and a read error fails the request
  // (false) naming Path.
  std::string ChoosePartType(int idx, const std::string& name);
  std::string TransferEncodingLine() const;
  bool ReadPartLine(const std::string& path, std::string& line, bool& more);
  // Closes the current file and moves to the next one.
  void AdvanceFile();
  // The file-list and charset setters of both clients: FillFileList trims the entries, skips
  // empty ones and throws SmtpException "File not found '<entry>'" at the first missing file (the
  // ones accepted before it stay in list). ResolveCharSet sets the three outputs for the
  // charset value (the system code page for an empty or unknown one) and then throws
  // SmtpException "Charset \"<value>\" is not supported" when the value is unknown.
  static void FillFileList(TStringList& list, const TStringList& files);
  static void ResolveCharSet(const std::string& value, std::string& charSet, int& codePage,
                             bool& multiByte);
  // Copies Line into the pump's buffer cut to MaxLen.
  static void PutLine(const std::string& line, char* msgLine, int maxLen);

  TSmtpMessageText FMessageText;
  TStringList FPreLines;  // lines to send before anything else
  std::size_t FPreIndex = 0;
  std::string FBoundary;
  bool FTextPhase = false;
  int FExtraLine = 0;
  std::size_t FFileIndex = 0;
  std::unique_ptr<std::istream> FFile;
  TSmtpEncoding FAttEncoding = smtpEncodeBase64;
  TSmtpHeaderLines FHeader;
  bool FAttachFailed = false;  // set by FailAttachment: the body ends at once

  // An attachment failed once DATA began: end the request with 500 and drop the connection.
  void FailAttachment(const std::string& fileName, const std::string& why);

 private:
  // Starts the next attachment: opens it and queues its part header. Returns false when the
  // body must end at once (abort requested).
  bool StartAttachment(std::string& line);

  TStringList FMailMessage;
  TStringList FEmailFiles;
  std::string FCharSet;
  int FCodePage = 0;
  bool FMultiByte = false;
  int FWrapMsgMaxLineLen = 76;
  TSmtpContentType FContentType = smtpPlainText;
  std::string FContentTypeText = "text/plain";
};

}  // namespace qor
