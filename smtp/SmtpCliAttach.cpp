// The attachment phase of TSmtpCli: one part per file, streamed in encoded pieces.
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "smtp/Charset.h"
#include "smtp/EncodedWords.h"
#include "smtp/FileReadStream.h"
#include "smtp/MediaTypes.h"
#include "smtp/MimeEncode.h"
#include "smtp/MimeFile.h"
#include "smtp/MimeWrap.h"
#include "smtp/SmtpCli.h"

namespace qor {

namespace {

// A name for a quoted-string parameter: a quote or backslash of the name is a quoted pair, so
// the value ends where the name does for every reader.
std::string QuotedPairs(std::string text) {
  if (text.find_first_of("\"\\") == std::string::npos) return text;
  std::string r;
  for (const char c : text) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r;
}

}  // namespace

// The cast gives null when FFile is empty or holds a stream of another class supplied by
// OnFileOpen, so only a TFileReadStream can raise the warning. The warning comes before the reset
// because f points into the object FFile owns.
void TSmtpCli::CloseFile() {
  const auto* f = dynamic_cast<const TFileReadStream*>(FFile.get());
  if (f && f->File().Grew() && OnWarning)
    OnWarning(this, "File: " + f->File().Path() + " grew while it was sent; only the " +
                        std::to_string(f->File().OpenedSize()) +
                        " bytes it held when opened were sent");
  FFile.reset();
}

// Finished and skipped files both pass through here, so the multipart is closed even when the last
// file is skipped. With two files the index goes 0, 1, 2, and only the step to 2 queues the
// closing boundary.
void TSmtpCli::AdvanceFile() {
  CloseFile();
  ++FFileIndex;
  // The closing boundary follows the last file.
  if (FFileIndex >= EmailFiles().Count()) {
    FPreLines.Add("");
    FPreLines.Add("--" + FBoundary + "--");
  }
}

// The flag is set and the stream released before FailBody reports the error, so no file is still
// open when the failure is passed on.
void TSmtpCli::FailAttachment(const std::string& fileName, const std::string& why) {
  FAttachFailed = true;
  CloseFile();
  FailBody("500 Attachment \"" + fileName + "\" cannot be read: " + why);
}

std::string TSmtpCli::EncodeAttachName(const std::string& name, int width, bool fold,
                                       bool& encoded) const {
  const TSmtpHeaderLines& h = FHeader;
  std::string conv = name;
  if (h.ConvertToCharset && h.CodePage != SystemCodePage())
    conv = ConvertCodePage(name, SystemCodePage(), h.CodePage);
  encoded = !h.Allow8bitChars && (TextNeedsEncoding(conv) || h.CodePage == kCodePageUtf7);
  if (!encoded) return QuotedPairs(std::move(conv));
  if (h.ConvertToCharset && IsStatefulCodePage(h.CodePage))
    return HdrEncodeInLineWide(h.CodePage, h.CharSet, h.EncType, width, fold, name);
  return HdrEncodeInLine(conv, kHdrSpecials, h.EncType, h.MultiByte, h.CodePage, fold, width,
                         h.CharSet);
}

std::string TSmtpCli::PrepareAttachName(const std::string& name) const {
  bool encoded;
  std::string v = EncodeAttachName(name, kNameFoldWidth, FHeader.FoldHeaders, encoded);
  // The 12 covers the longer of the two parameters that carry this name: a tab, filename= and two
  // quotes. A name of 64 bytes just fits in 76 columns, and one of 65 is folded.
  if (!encoded && FHeader.FoldHeaders && v.size() + 12 > 76)
    return FoldQuotedValue(v, kNameFoldBreakChars, kNameFoldWidth);
  return v;
}

// An unencoded name reuses the prepared, possibly folded text. Otherwise the parameter is built
// again from the raw name in RFC 2231 form, because prepared then holds encoded words.
std::string TSmtpCli::FileNameParameter(const std::string& name,
                                        const std::string& prepared) const {
  bool encoded;
  // Only the encoded flag is wanted here; the returned text is dropped.
  EncodeAttachName(name, kNameFoldWidth, false, encoded);
  if (!encoded) return "filename=\"" + prepared + "\"";
  const TSmtpHeaderLines& h = FHeader;
  std::string conv = name;
  if (h.ConvertToCharset && h.CodePage != SystemCodePage())
    conv = ConvertCodePage(name, SystemCodePage(), h.CodePage);
  return Rfc2231Parameter("filename", conv, h.CharSet);
}

// Returns false only when opening threw and the handler left the action at none, in which case the
// failure has been reported already. If the handler chose another action after an exception, the
// result is true with FFile empty, so the caller must act on after before it uses the stream.
bool TSmtpCli::OpenFileStream(int idx, const std::string& path, TSmtpAfterOpenFileAction& after) {
  after = smtpAfterOpenFileNone;
  try {
    if (OnFileOpen) OnFileOpen(this, idx, path, FFile);
    // OnFileOpen may have supplied its own stream; the path is opened only when it left FFile
    // empty.
    if (!FFile) FFile = std::make_unique<TFileReadStream>(path);
  } catch (const std::exception& e) {
    CloseFile();
    if (OnAfterFileOpen) OnAfterFileOpen(this, idx, path, &e, after);
    if (after == smtpAfterOpenFileNone) {
      FailAttachment(path, e.what());
      return false;
    }
  }
  // A null exception tells the handler that the open succeeded. It can still ask for the file to
  // be skipped or retried, or for the send to be aborted.
  if (FFile && OnAfterFileOpen) OnAfterFileOpen(this, idx, path, nullptr, after);
  return true;
}

// The part's opening lines are queued in FPreLines and line stays empty, so true means that the
// phase goes on, not that line holds text.
bool TSmtpCli::StartAttachment(std::string& line) {
  line.clear();
  const int idx = static_cast<int>(FFileIndex);
  const std::string path = EmailFiles()[FFileIndex];
  TSmtpBeforeOpenFileAction before = smtpBeforeOpenFileNone;
  if (OnBeforeFileOpen) OnBeforeFileOpen(this, idx, path, before);
  if (before == smtpBeforeOpenFileNext) {
    // No part lines have been queued yet, so a skipped file leaves no trace in the message.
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
    // FFileIndex stays as it is and FFile becomes empty, so the next NextAttachmentLine call
    // starts the same file again, OnBeforeFileOpen included.
    case smtpAfterOpenFileRetry: CloseFile(); return true;
    case smtpAfterOpenFileAbort:
      CloseFile();
      Abort();
      return false;
    default: break;
  }

  const std::string name = ExtractFileName(path);
  // This must run before TransferEncodingLine, which reads the FAttEncoding chosen here.
  const std::string contentType = ChoosePartType(idx, name);
  const std::string prepared = PrepareAttachName(name);
  FPreLines.Add("--" + FBoundary);
  FPreLines.Add("Content-Type: " + contentType + ";");
  FPreLines.Add("\tname=\"" + prepared + "\"");
  FPreLines.Add(TransferEncodingLine());
  FPreLines.Add("Content-Disposition: attachment;");
  FPreLines.Add("\t" + FileNameParameter(name, prepared));
  // The hook gets the queue itself, before the empty line that ends the part header; lines it
  // appends after that point would become part of the file's content.
  TriggerAttachHeader(idx, name, FPreLines);
  FPreLines.Add("");
  return true;
}

// FFile serves as the state: while it is set, lines come from the open file; when it is empty, the
// next file is started, until the index reaches the count. False also results from a read failure
// or an abort, so it does not by itself mean that all files were sent.
bool TSmtpCli::NextAttachmentLine(std::string& line) {
  line.clear();
  if (FFile) {
    bool more = true;
    if (!ReadPartLine(EmailFiles()[FFileIndex], line, more)) return false;
    // The last read can deliver text and clear more at once, so the line is still returned after
    // the file has been advanced.
    if (!more) AdvanceFile();
    return true;
  }
  if (FFileIndex < EmailFiles().Count()) return StartAttachment(line);
  return false;
}

std::string TSmtpCli::ChoosePartType(int idx, const std::string& name) {
  std::string contentType = PartContentType(name);
  TriggerAttachContentType(idx, name, contentType);
  FAttEncoding = smtpEncodeBase64;
  TriggerAttachContentTypeEh(idx, name, contentType, FAttEncoding);
  return contentType;
}

std::string TSmtpCli::TransferEncodingLine() const {
  switch (FAttEncoding) {
    case smtpEncodeQP: return "Content-Transfer-Encoding: quoted-printable";
    case smtpEncodeNone: return "Content-Transfer-Encoding: 7bit";
    default: return "Content-Transfer-Encoding: base64";
  }
}

// When only the size is wanted, a base64 part is finished in one step from the stream's remaining
// length. The other two encodings are still read line by line, as their output length depends on
// the content. An exception while reading ends in FailAttachment.
bool TSmtpCli::ReadPartLine(const std::string& path, std::string& line, bool& more) {
  try {
    switch (FAttEncoding) {
      case smtpEncodeQP: line = EncodeFileQuotedPrintableLine(*FFile, more); break;
      case smtpEncodeNone: line = ReadFileTextLine(*FFile, more); break;
      default:
        if (SizeCalculating()) {
          // Its length gives its size: a large file costs nothing to measure.
          AddToMessageSize(Base64EncodedRestSize(*FFile));
          line.clear();
          more = false;
          break;
        }
        line = EncodeFileBase64Chunk(*FFile, more);
        break;
    }
  } catch (const std::exception& e) {
    FailAttachment(path, e.what());
    return false;
  }
  return true;
}

void TSmtpCli::TriggerAttachContentType(int fileNumber, const std::string& fileName,
                                        std::string& contentType) {
  if (OnAttachContentType) OnAttachContentType(this, fileNumber, fileName, contentType);
}

void TSmtpCli::TriggerAttachContentTypeEh(int fileNumber, const std::string& fileName,
                                          std::string& contentType, TSmtpEncoding& attEncoding) {
  if (OnAttachContentTypeEh)
    OnAttachContentTypeEh(this, fileNumber, fileName, contentType, attEncoding);
}

void TSmtpCli::TriggerAttachHeader(int fileNumber, const std::string& fileName,
                                   TStringList& hdrLines) {
  if (OnAttachHeader) OnAttachHeader(this, fileNumber, fileName, hdrLines);
}

}  // namespace qor
