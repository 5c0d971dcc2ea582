// The attachment phase of TSmtpCli: one part per file, streamed in encoded pieces.
#include "platform/Files.h"
#include "smtp/Charset.h"
#include "smtp/EncodedWords.h"
#include "smtp/FileReadStream.h"
#include "smtp/MimeEncode.h"
#include "smtp/MimeFile.h"
#include "smtp/MimeWrap.h"
#include "smtp/SmtpCli.h"

namespace qor {

void TSmtpCli::CloseFile() {
  const auto* f = dynamic_cast<const TFileReadStream*>(FFile.get());
  if (f && f->File().Grew() && OnWarning)
    OnWarning(this, "File: " + f->File().Path() + " grew while it was sent; only the " +
                        std::to_string(f->File().OpenedSize()) +
                        " bytes it held when opened were sent");
  FFile.reset();
}

void TSmtpCli::AdvanceFile() {
  CloseFile();
  ++FFileIndex;
  // The closing boundary follows the last file.
  if (FFileIndex >= EmailFiles().Count()) {
    FPreLines.Add("");
    FPreLines.Add("--" + FBoundary + "--");
  }
}

void TSmtpCli::FailAttachment(const std::string& FileName, const std::string& Why) {
  FAttachFailed = true;
  CloseFile();
  FLastResponse = "500 Attachment \"" + FileName + "\" cannot be read: " + Why;
  FErrorMessage = FLastResponse;
  FinishRequest(smtpErrClientFailure);
  // Without the final "." the server discards what it has received of the message.
  Abort();
}

std::string TSmtpCli::EncodeAttachName(const std::string& Name, int Width, bool Fold,
                                       bool& Encoded) const {
  const TSmtpHeaderLines& h = FHeader;
  std::string conv = Name;
  if (h.ConvertToCharset && h.CodePage != SystemCodePage())
    conv = ConvertCodePage(Name, SystemCodePage(), h.CodePage);
  Encoded = !h.Allow8bitChars && (TextNeedsEncoding(conv) || h.CodePage == 65000);
  if (!Encoded) return conv;
  if (h.ConvertToCharset && IsStatefulCodePage(h.CodePage))
    return HdrEncodeInLineWide(h.CodePage, h.CharSet, h.EncType, Width, Fold, Name);
  return HdrEncodeInLine(conv, kHdrSpecials, h.EncType, h.MultiByte, h.CodePage, Fold, Width,
                         h.CharSet);
}

std::string TSmtpCli::PrepareAttachName(const std::string& Name) const {
  bool encoded;
  std::string v = EncodeAttachName(Name, kNameFoldWidth, FHeader.FoldHeaders, encoded);
  if (!encoded && FHeader.FoldHeaders && v.size() + 12 > 76)
    return FoldQuotedValue(v, kNameFoldBreakChars, kNameFoldWidth);
  return v;
}

bool TSmtpCli::OpenFileStream(int Idx, const std::string& Path, TSmtpAfterOpenFileAction& After) {
  After = smtpAfterOpenFileNone;
  try {
    if (OnFileOpen) OnFileOpen(this, Idx, Path, FFile);
    if (!FFile) FFile = std::make_unique<TFileReadStream>(Path);
  } catch (const std::exception& e) {
    CloseFile();
    if (OnAfterFileOpen) OnAfterFileOpen(this, Idx, Path, &e, After);
    if (After == smtpAfterOpenFileNone) {
      FailAttachment(Path, e.what());
      return false;
    }
  }
  if (FFile && OnAfterFileOpen) OnAfterFileOpen(this, Idx, Path, nullptr, After);
  return true;
}

bool TSmtpCli::StartAttachment(std::string& Line) {
  Line.clear();
  const int idx = static_cast<int>(FFileIndex);
  const std::string path = EmailFiles()[FFileIndex];
  TSmtpBeforeOpenFileAction before = smtpBeforeOpenFileNone;
  if (OnBeforeFileOpen) OnBeforeFileOpen(this, idx, path, before);
  if (before == smtpBeforeOpenFileNext) {
    AdvanceFile();
    return true;
  }
  if (before == smtpBeforeOpenFileAbort) {
    Abort();
    return false;
  }

  TSmtpAfterOpenFileAction after;
  if (!OpenFileStream(idx, path, after)) return false;
  switch (after) {
    case smtpAfterOpenFileNext: AdvanceFile(); return true;
    case smtpAfterOpenFileRetry: CloseFile(); return true;
    case smtpAfterOpenFileAbort:
      CloseFile();
      Abort();
      return false;
    default: break;
  }

  const std::string name = ExtractFileName(path);
  std::string contentType = ContentTypeFromFileName(name);
  TriggerAttachContentType(idx, name, contentType);
  FAttEncoding = smtpEncodeBase64;
  TriggerAttachContentTypeEh(idx, name, contentType, FAttEncoding);
  const std::string prepared = PrepareAttachName(name);
  FPreLines.Add("--" + FBoundary);
  FPreLines.Add("Content-Type: " + contentType + ";");
  FPreLines.Add("\tname=\"" + prepared + "\"");
  FPreLines.Add(FAttEncoding == smtpEncodeQP     ? "Content-Transfer-Encoding: quoted-printable"
                : FAttEncoding == smtpEncodeNone ? "Content-Transfer-Encoding: 7bit"
                                                 : "Content-Transfer-Encoding: base64");
  FPreLines.Add("Content-Disposition: attachment;");
  FPreLines.Add("\tfilename=\"" + prepared + "\"");
  TriggerAttachHeader(idx, name, FPreLines);
  FPreLines.Add("");
  return true;
}

bool TSmtpCli::NextAttachmentLine(std::string& Line) {
  Line.clear();
  if (FFile) {
    bool more = true;
    try {
      switch (FAttEncoding) {
        case smtpEncodeQP: Line = EncodeFileQuotedPrintableLine(*FFile, more); break;
        case smtpEncodeNone: Line = ReadFileTextLine(*FFile, more); break;
        default: Line = EncodeFileBase64Chunk(*FFile, more); break;
      }
    } catch (const std::exception& e) {
      FailAttachment(EmailFiles()[FFileIndex], e.what());
      return false;
    }
    if (!more) AdvanceFile();
    return true;
  }
  if (FFileIndex < EmailFiles().Count()) return StartAttachment(Line);
  return false;
}

void TSmtpCli::TriggerAttachContentType(int FileNumber, const std::string& FileName,
                                        std::string& ContentType) {
  if (OnAttachContentType) OnAttachContentType(this, FileNumber, FileName, ContentType);
}

void TSmtpCli::TriggerAttachContentTypeEh(int FileNumber, const std::string& FileName,
                                          std::string& ContentType, TSmtpEncoding& AttEncoding) {
  if (OnAttachContentTypeEh)
    OnAttachContentTypeEh(this, FileNumber, FileName, ContentType, AttEncoding);
}

void TSmtpCli::TriggerAttachHeader(int FileNumber, const std::string& FileName,
                                   TStringList& HdrLines) {
  if (OnAttachHeader) OnAttachHeader(this, FileNumber, FileName, HdrLines);
}

}  // namespace qor
