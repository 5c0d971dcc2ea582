/*
 * Builds the body of an HTML message one line per get-data call and leaves plain messages to the
 * inherited client. The header hook resets the producer, draws new boundaries and writes the outer
 * one into the header. NextHtmlLine then walks FPart through the sections, taking lines from the
 * FPreLines queue, from FMessageText or from the file open in FFile. The nesting is worked out
 * again from EmailFiles() on each call, so the file lists must stay unchanged until the body is
 * complete.
 */
#include "smtp/HtmlSmtpCli.h"

#include <cstdio>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Strings.h"
#include "smtp/Charset.h"
#include "smtp/EncodedWords.h"
#include "smtp/FileReadStream.h"
#include "smtp/MimeEncode.h"
#include "smtp/MimeFile.h"
#include "smtp/MimeRandom.h"

namespace qor {

namespace {

std::string Hex8(std::uint32_t v) {
  char b[12];
  std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
  return b;
}

std::string Quoted(const std::string& v) {
  return "\"" + v + "\"";
}

// Both alternatives go out quoted-printable whatever the plain body's settings.
TBodyTextOptions AlternativePart(TBodyTextOptions options) {
  options.Requested = smtpEncQuotedPrintable;
  options.Allow8bit = false;
  options.Wrap = true;
  options.MaxLineLength = 76;
  return options;
}

// No folding in HTML mode: a long encoded name stays one word as far as the encoder allows.
constexpr int kUnfoldedWidth = 1020;

}  // namespace

THtmlSmtpCli::THtmlSmtpCli(TComponent* owner, std::string name)
    : TCustomSslSmtpCli(owner, std::move(name)) {
  SetContentType(smtpHtml);
  SetHtmlCharSet("");
}

void THtmlSmtpCli::SetEmailImages(const TStringList& files) {
  FillFileList(FEmailImages, files);
}

void THtmlSmtpCli::SetHtmlCharSet(const std::string& value) {
  ResolveCharSet(value, FHtmlCharSet, FHtmlCodePage, FHtmlMultiByte);
}

void THtmlSmtpCli::SetBodyText() {
  FMessageText.SetText(PlainText.Text(), BodyTextOptions());
}

// Drops what an earlier message may have left behind: an open file, unsent queued lines, a pending
// open and the failure flag, which would otherwise end the new body at once.
void THtmlSmtpCli::ResetProducer() {
  CloseFile();
  FPart = htmlIntro;
  FPartIndex = 1;
  FOpenPending = false;
  FAttachFailed = false;
  FPreLines.Clear();
  FPreIndex = 0;
  MakeBoundaries();
}

void THtmlSmtpCli::PrepareMessage() {
  if (!HtmlMode()) {
    TSmtpCli::PrepareMessage();
    return;
  }
  // The process-header hook restarts the producer as well; doing it here too keeps a message
  // with OwnHeaders (no hook) from starting in a stale state.
  FBoundary.clear();
  ResetProducer();
}

void THtmlSmtpCli::MakeBoundaries() {
  const std::string p = "----=_NextPart_000_" + Hex8(static_cast<std::uint32_t>(GetTickCount()));
  // The number lies in 0 to 2147483646 and is shared by the three names, so only the digit after
  // the underscore keeps the nesting levels apart.
  const std::string r = Hex8(RandomBelow(2147483647u));
  FOuter = p + "_0." + r;
  FMiddle = p + "_1." + r;
  FInner = p + "_2." + r;
}

void THtmlSmtpCli::TriggerProcessHeader(TStringList& hdrLines) {
  if (HtmlMode()) {
    ResetProducer();
    for (std::size_t i = 0; i < hdrLines.Count(); ++i) {
      if (!StartsText("Content-Type:", hdrLines[i])) continue;
      // The type parameter belongs to the related level: without attachments that is the message
      // itself, with them htmlIntro writes it on the nested related part.
      hdrLines[i] = EmailFiles().Empty()
                        ? "Content-Type: multipart/related; type=\"multipart/alternative\";"
                        : "Content-Type: multipart/mixed;";
      hdrLines.Insert(i + 1, "\tboundary=" + Quoted(FOuter));
      break;
    }
  }
  TCustomSmtpClient::TriggerProcessHeader(hdrLines);
}

void THtmlSmtpCli::TriggerGetData(int lineNum, char* msgLine, int maxLen, bool& more) {
  if (!HtmlMode()) {
    TSmtpCli::TriggerGetData(lineNum, msgLine, maxLen, more);
    return;
  }
  std::string line;
  bool text = false;
  more = NextHtmlLine(line, text);
  PutLine(more ? line : std::string(), msgLine, maxLen);
  // The handler sees structure lines and file chunks, and also the closing call with an empty line
  // and more false; lines of the two texts are not shown to it.
  if (!text && OnGetData) OnGetData(this, lineNum, msgLine, maxLen, more);
  // Tested after the handler, so a failed file ends the body whatever more holds by then.
  if (FAttachFailed) more = false;
}

// Each pass hands out queued lines first; once the queue is empty, the current state either
// returns a line directly or queues lines and loops again. A new value of FPart therefore takes
// effect only after the lines queued with it have gone out.
bool THtmlSmtpCli::NextHtmlLine(std::string& line, bool& text) {
  const bool mixed = !EmailFiles().Empty();
  // A: the alternative's boundary; R: the related level's.
  const std::string& alt = mixed ? FInner : FMiddle;
  const std::string& rel = mixed ? FMiddle : FOuter;
  const std::size_t images = FEmailImages.Count();
  text = false;
  for (;;) {
    if (FPreIndex < FPreLines.Count()) {
      line = FPreLines[FPreIndex++];
      return true;
    }
    FPreLines.Clear();
    FPreIndex = 0;
    if (FAttachFailed) return false;
    switch (FPart) {
      case htmlIntro:
        FPreLines.Add("This is a multipart MIME formatted message.");
        FPreLines.Add("");
        FPreLines.Add("--" + FOuter);
        if (mixed) {
          FPreLines.Add("Content-Type: multipart/related;");
          FPreLines.Add("\ttype=\"multipart/alternative\";");
          FPreLines.Add("\tboundary=" + Quoted(FMiddle));
          FPreLines.Add("");
          FPreLines.Add("--" + FMiddle);
        }
        FPreLines.Add("Content-Type: multipart/alternative;");
        FPreLines.Add("\tboundary=" + Quoted(alt));
        FPreLines.Add("");
        StartAlternative(alt, "text/plain", CharSet(), PlainText, BodyTextOptions());
        FPart = htmlPlainPart;
        break;
      case htmlPlainPart:
      case htmlHtmlPart:
        if (FMessageText.HasLines()) {
          line = FMessageText.GetNextLine();
          text = true;
          return true;
        }
        FPreLines.Add("");
        if (FPart == htmlPlainPart) {
          StartAlternative(alt, "text/html", FHtmlCharSet, HtmlText,
                           {.CodePage = FHtmlCodePage,
                            .MultiByte = FHtmlMultiByte,
                            .Convert = HtmlConvertToCharset});
          FPart = htmlHtmlPart;
          break;
        }
        FPreLines.Add("--" + alt + "--");
        FPreLines.Add("");
        FPart = htmlImageParts;
        FPartIndex = 1;
        break;
      case htmlImageParts:
      case htmlFileParts:
        if (FOpenPending) {
          // The queued part header has run out, so the file is opened now; the empty line returned
          // here is the one that separates that header from the content.
          FOpenPending = false;
          if (!OpenPartFile()) return false;
          line.clear();
          return true;
        }
        if (FFile) {
          bool more = true;
          if (!ReadPartLine(PartPath(), line, more)) return false;
          if (!more) {
            // The last piece is still returned below; the empty line queued here goes out on the
            // next call, ahead of the next delimiter.
            CloseFile();
            ++FPartIndex;
            FPreLines.Add("");
          }
          return true;
        }
        // The index runs on from images to attachments without a reset. With two images and one
        // attachment, index 3 first closes the related level and then selects the attachment, and
        // index 4 closes the message. Without images, index 1 closes the related level at once.
        if (FPart == htmlImageParts && FPartIndex > images) {
          if (mixed) {
            FPreLines.Add("--" + rel + "--");
            FPreLines.Add("");
            FPart = htmlFileParts;
          } else {
            FPreLines.Add("--" + FOuter + "--");
            FPart = htmlDone;
          }
          break;
        }
        if (FPartIndex > PartCount()) {
          FPreLines.Add("--" + FOuter + "--");
          FPart = htmlDone;
          break;
        }
        QueuePartHeader();
        break;
      case htmlDone: return false;
    }
  }
}

// Both texts share FMessageText, so this may run for the second one only when the first has no
// lines left.
void THtmlSmtpCli::StartAlternative(const std::string& boundary, const std::string& type,
                                    const std::string& charset, const TStringList& text,
                                    const TBodyTextOptions& options) {
  FPreLines.Add("--" + boundary);
  FPreLines.Add("Content-Type: " + type + "; charset=" + Quoted(charset));
  FPreLines.Add("Content-Transfer-Encoding: quoted-printable");
  FPreLines.Add("");
  FMessageText.SetText(text.Text(), AlternativePart(options));
}

// FPartIndex must lie in 1 to PartCount(): with two images, 2 gives the second image and 3 gives
// EmailFiles()[0].
std::string THtmlSmtpCli::PartPath() const {
  const std::size_t images = FEmailImages.Count();
  return FPartIndex <= images ? FEmailImages[FPartIndex - 1]
                              : EmailFiles()[FPartIndex - images - 1];
}

std::string THtmlSmtpCli::PrepareHtmlName(const std::string& name) const {
  bool encoded;
  return EncodeAttachName(name, kUnfoldedWidth, false, encoded);
}

void THtmlSmtpCli::QueuePartHeader() {
  const bool image = FPartIndex <= FEmailImages.Count();
  const int idx = static_cast<int>(FPartIndex);
  const std::string name = ExtractFileName(PartPath());
  const std::string contentType = ChoosePartType(idx, name);
  const std::string unquoted = PrepareHtmlName(name);
  const std::string prepared = Quoted(unquoted);
  const std::string fileName = FileNameParameter(name, unquoted);
  // Images sit in the related level, which is the middle one only when there are attachments;
  // attachments belong directly to the outer level.
  const std::string& boundary = image && !EmailFiles().Empty() ? FMiddle : FOuter;
  FPreLines.Add("--" + boundary);
  FPreLines.Add("Content-Type: " + contentType + ";\r\n\tname=" + prepared);
  FPreLines.Add(TransferEncodingLine());
  if (image) {
    FPreLines.Add("Content-Disposition: inline;\r\n\t" + fileName);
    FPreLines.Add("Content-ID: <IMAGE" + IntToStr(idx) + HtmlImageCidSuffix + ">");
  } else {
    FPreLines.Add("Content-Disposition: attachment;\r\n\t" + fileName);
    FPreLines.Add("X-File-ID: <FILE" + IntToStr(idx - static_cast<int>(FEmailImages.Count())) +
                  ">");
  }
  TStringList none;  // the HTML parts take no extra header lines from the handler
  TriggerAttachHeader(idx, name, none);
  FOpenPending = true;
}

// On success FFile is set even if no file could be opened. NextHtmlLine takes an empty FFile as
// the sign to queue a part header, and since the index advances only after reading, it would
// otherwise repeat the same header without end.
bool THtmlSmtpCli::OpenPartFile() {
  const int idx = static_cast<int>(FPartIndex);
  const std::string path = PartPath();
  TSmtpBeforeOpenFileAction before = smtpBeforeOpenFileNone;
  if (OnBeforeFileOpen) OnBeforeFileOpen(this, idx, path, before);
  if (before == smtpBeforeOpenFileAbort) {
    Abort();
    return false;
  }
  TSmtpAfterOpenFileAction after;
  if (!OpenFileStream(idx, path, after)) return false;
  if (after == smtpAfterOpenFileAbort) {
    CloseFile();
    Abort();
    return false;
  }
  // Without a file the part goes out empty: an empty stream gives one empty chunk.
  if (!FFile) FFile = std::make_unique<std::istream>(nullptr);
  return true;
}

}  // namespace qor
