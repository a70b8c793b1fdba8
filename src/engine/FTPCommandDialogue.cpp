#include <cctype>
#include <cstdint>
#include <optional>

#include "base/Platform.h"
#include "base/Text.h"
#include "engine/FTPDownloadJob.h"
#include "engine/FTPReply.h"
#include "engine/FTPSection.h"

// The section's command dialogue on the control connection: each reply is handled by what
// the last command was, and answered by the next command.

namespace {

// Texts of the DownloadMessages section.
constexpr int kFolderMissingText = 20070;
constexpr int kFileMissingText = 20056;

constexpr std::string_view kCrLf = "\r\n";

// Characters that would end the command early and start another one on the server.
bool BreaksCommand(std::string_view command) {
  return command.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

void TFTPSection::SendCommand(const std::string& command) {
  MultiLineGreeting = false;
  LastVerb = command.substr(0, command.find(' '));
  LastCommand = command;
  replyBytes_ = 0;
  if (BreaksCommand(command)) {
    // A line break from the address would smuggle further commands to the server.
    Log("Command not sent, its argument holds a line break: " + LastVerb + ". SID=" + Sid());
    Job.StopWithError();
    return;
  }
  if (!Socket->IsConnected()) {
    Log("Server disconnected, can't send command SID=" + Sid());
    return;
  }
  Socket->SendText(command + std::string(kCrLf));
  CommandState = LastVerb == "QUIT" ? 0 : kCommandOutstanding;
  Log("<" + Sid() + "-- " + LoggedCommand(command));
  if (LastVerb == "REST") {
    const std::string_view number = std::string_view(command).substr(5);
    const std::optional<std::int64_t> offset =
        number.size() <= 18 ? ParseInt64(number, {.Minus = false}) : std::nullopt;
    if (offset) RestOffset = *offset;
  }
}

void TFTPSection::Fail(const std::string& reason) {
  Log(reason + ". SID=" + Sid());
  CloseAll(true);
}

void TFTPSection::HandleReply(const std::string& text) {
  Log("--" + Sid() + "> " + Masked(WithoutLineEnd(text)));
  if (text.starts_with("421")) {
    CloseAll(true);
    return;
  }
  if (skippingToNoopReply_) {
    SkipEndedTransferReplies(text);
    return;
  }
  Dispatch(text);
}

void TFTPSection::SkipEndedTransferReplies(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty() && skippingToNoopReply_) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const bool coded = line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                       std::isdigit(static_cast<unsigned char>(line[1])) &&
                       std::isdigit(static_cast<unsigned char>(line[2]));
    if (!coded) continue;
    const std::string code(line.substr(0, 3));
    if (skippedMultiLine_.empty() && line[3] == '-') {
      skippedMultiLine_ = code;
    } else if (line[3] == ' ' && (skippedMultiLine_.empty() || skippedMultiLine_ == code)) {
      skippedMultiLine_.clear();
      // No reply to a transfer or an abort is a "200".
      if (code == "200") skippingToNoopReply_ = false;
    }
  }
  if (!skippingToNoopReply_ && !Gone()) OpenDataConnection();
}

void TFTPSection::Dispatch(const std::string& text) {
  if (LastVerb.empty() || LastVerb == "OPEN")
    OnGreeting(text);
  else if (LastVerb == "USER")
    OnUser(text);
  else if (LastVerb == "PASS")
    OnPass(text);
  else if (LastVerb == "SYST")
    OnSyst(text);
  else if (LastVerb == "TYPE")
    OnType(text);
  else if (LastVerb == "REST")
    OnRest(text);
  else if (LastVerb == "SIZE")
    OnSize(text);
  else if (LastVerb == "CWD")
    OnCwd(text);
  else if (LastVerb == "PORT" || LastVerb == "EPRT")
    OnPort(text);
  else if (LastVerb == "PASV")
    OnPasv(text);
  else if (LastVerb == "EPSV")
    OnEpsv(text);
  else if (LastVerb == "LIST")
    OnList(text);
  else if (LastVerb == "RETR")
    OnRetr(text);
  // Replies to "ABOR", "QUIT" and the like change nothing.
}

// --- Login -----------------------------------------------------------------------------

void TFTPSection::OnGreeting(const std::string& text) {
  ResumeOK = false;
  if (UseProxy && LastVerb.empty()) {
    // The proxy greets first; it is told the real server.
    SendCommand("OPEN " + Address.Host + ":" + std::to_string(Address.Port));
  } else if (IsReply(text, "220")) {
    SendCommand("USER " + (Address.UseLogin ? Address.User : std::string("anonymous")));
  } else if (ReplyContains(text, "220-") || MultiLineGreeting) {
    MultiLineGreeting = true;
  } else {
    Fail("Greeting not recognized");
  }
}

void TFTPSection::OnUser(const std::string& text) {
  if (IsReply(text, "230")) {
    // Logged in without a password.
    LastVerb = "PASS";
    Dispatch(text);
  } else if (IsReply(text, "331")) {
    SendCommand("PASS " + (Address.UseLogin ? Address.Password : AnonymousPassword()));
  } else if (IsReply(text, "530")) {
    LoginRefused(text);
  } else if (IsReply(text, "500") || IsReply(text, "501") || IsReply(text, "332")) {
    Fail("User name refused");
  }
}

void TFTPSection::OnPass(const std::string& text) {
  if (IsReply(text, "230")) {
    const bool first = SID == 0 && !Job.ListingDone;
    SendCommand(first ? "SYST" : "TYPE I");
    // The first login got through: the others' logins run while this dialogue goes on.
    if (first && FTAIndex >= 0) Job.StartStandbySections();
  } else if (IsReply(text, "530")) {
    LoginRefused(text);
  } else if (IsReply(text, "202") || IsReply(text, "500") || IsReply(text, "501") ||
             IsReply(text, "503") || IsReply(text, "332")) {
    Fail("Password refused");
  }
}

void TFTPSection::LoginRefused(const std::string& text) {
  // A section logged in ahead of its range was refused while the first one is in: that is
  // the server's limit of connections too, before ranges are proven.
  const bool limited = (Job.ResumeSupported || FTAIndex < 0) && Job.OtherSectionConnected(SID);
  if (!Job.HasRecentProgress() && !limited) {
    Job.StopWithError();
    Job.AskLogin(WithoutLineEnd(text));
    return;
  }
  // Other sections receive with the same login: the server limits connections, and this
  // one tries again later instead of waiting for nothing.
  Fail("Login refused while other sections receive");
}

void TFTPSection::OnSyst(const std::string& text) {
  if (ReplyContains(text, "215-") && !IsReply(text, "215")) return;
  SendCommand("TYPE I");
}

void TFTPSection::OnType(const std::string& text) {
  if (ReplyContains(text, "200-") && !IsReply(text, "200")) return;
  RestProbe = true;
  SendCommand("REST 100");
}

// --- Resume probe and folder -----------------------------------------------------------

void TFTPSection::OnRest(const std::string& text) {
  const bool accepted = IsReply(text, "350");
  if (!RestProbe) {
    // The reply to "REST <position>" before the transfer. Starting the transfer after a
    // refusal would write the file's start at this range's position.
    if (accepted)
      StartTransfer();
    else if (!AwaitsFinalLine(text))
      Fail("Restart position refused");
    return;
  }

  // Replies to the probe "REST 100" and to the "REST 0" that follows it.
  const bool probeReply = LastCommand == "REST 100";
  if (accepted && probeReply && !ReplyContains(text, " 0")) {
    RestProbe = true;
    Job.MarkResumeSupported();
    ResumeOK = true;
    if (!Gone()) SendCommand("REST 0");
  } else if (AwaitsFinalLine(text)) {
    // Wait for the final line.
  } else if (!ReplyContains(text, "350 ") ||
             (accepted && probeReply && ReplyContains(text, " 0"))) {
    ResumeNotSupported();
  } else if (accepted && FTAIndex < 0) {
    // Logged in ahead: the folder and the data wait for the range the job gives.
    awaitingRange_ = true;
    Log("Logged in, waiting for a range. SID=" + Sid());
  } else if (accepted) {
    SendFolderChange();
  }
}

void TFTPSection::ResumeNotSupported() {
  RestProbe = true;
  Job.MarkResumeNotSupported(SID);
  ResumeOK = false;
  if (!Gone()) SendCommand("CWD " + Address.Path);
}

void TFTPSection::SendFolderChange() {
  // The first section probes the full path first: a folder there means the address is one.
  SendCommand(SID == 0 && !Job.ListingDone ? "CWD " + Address.Path : "CWD " + Folder());
}

void TFTPSection::OnSize(const std::string& text) {
  if (IsReply(text, "213") && Job.CheckSize(SID, text, false) && !Job.ListingDone) {
    Job.ListingDone = true;
    if (Gone() || Job.RestartPending) return;
    // Ranges work and the size is known: the other sections log in while this one opens
    // its data connection.
    if (Job.ResumeSupported) Job.RequestSection();
  }
  if (Gone()) return;
  if (ReplyContains(text, "213-") && !IsReply(text, "213")) return;
  ContinueAfterFolder();
}

void TFTPSection::ContinueAfterFolder() {
  // The dialogue goes on as after a successful change of folder.
  LastVerb = "CWD";
  Dispatch("250 ");
}

void TFTPSection::OnCwd(const std::string& text) {
  const bool pathProbe = LastCommand == "CWD " + Address.Path;
  if (pathProbe && IsReply(text, "250")) {
    // The address names a folder: there is no file to fetch, and waiting would never end.
    Log("The address names a folder. SID=" + Sid());
    StopWithMessage(kFolderMissingText);
  } else if (IsReply(text, "250")) {
    if (SID == 0 && !Job.ListingDone && !sizeAsked_) {
      // SIZE tells what the listing would, without a data connection of its own; a server
      // that does not answer it is listed as before.
      sizeAsked_ = true;
      SendCommand("SIZE " + FileName());
      return;
    }
    OpenDataConnection();
  } else if (pathProbe && !ReplyContains(text, "250-") && !AwaitsFinalLine(text)) {
    // The full path is no folder; the file's folder is.
    SendCommand("CWD " + Folder());
  } else if (ReplyContains(text, "250-")) {
    // Wait for the final line.
  } else if (IsReply(text, "550")) {
    StopWithMessage(kFolderMissingText);
  } else if (text.find('-') == 3) {
    // A multi-line reply goes on.
  } else {
    Fail("Folder change not recognized");
  }
}

void TFTPSection::RangeGiven() {
  if (!awaitingRange_ || Gone()) return;
  awaitingRange_ = false;
  nextRangeAsked_ = Platform().Now();
  SendFolderChange();
}

void TFTPSection::StopWithMessage(int text) {
  Job.StopWithMessage(text, text == kFileMissingText);
}

// --- Data connection set-up ------------------------------------------------------------

void TFTPSection::OnPort(const std::string& text) {
  RestProbe = false;
  if (IsReply(text, "200")) {
    if (SID == 0 && !Job.ListingDone) {
      SendList("LIST -la ");
    } else if (ResumeOK) {
      SendCommand("REST " + std::to_string(Job.Ranges[FTAIndex].Position));
    } else {
      StartTransfer();
    }
  } else if (!ReplyContains(text, "200-")) {
    Fail(LastVerb + " refused");
  }
}

void TFTPSection::OnEpsv(const std::string& text) {
  RestProbe = false;
  if (IsReply(text, "229")) {
    const std::optional<int> port = ParseExtendedPassiveReply(text);
    if (!port) {
      Fail("Extended passive port not understood");
      return;
    }
    // The reply names no host: the data connection goes to the control connection's peer.
    ConnectData(TPassiveAddress{Socket->RemoteAddress(), *port});
  } else if (!ReplyContains(text, "229-")) {
    Fail("EPSV refused");
  }
}

void TFTPSection::OnPasv(const std::string& text) {
  RestProbe = false;
  if (IsReply(text, "227")) {
    const std::optional<TPassiveAddress> address = ParsePassiveReply(text);
    if (!address) {
      Fail("Passive address not understood");
      return;
    }
    ConnectData(*address);
  } else if (!ReplyContains(text, "227-")) {
    Fail("PASV refused");
  }
}

// --- Listing and transfer --------------------------------------------------------------

void TFTPSection::SendList(const std::string& command) {
  ListPending = true;
  Retrieving = false;
  if (!Passive() && !ActivateListener()) {
    Fail("No listening socket for the listing");
    return;
  }
  ListReplySeen = false;
  transferBytes_ = 0;
  SendCommand(command + FileName());
}

void TFTPSection::StartTransfer() {
  ListPending = false;
  if (!Passive() && !ActivateListener()) {
    Fail("No listening socket for the transfer");
    return;
  }
  Retrieving = true;
  transferBytes_ = 0;
  transferReply_ = TTransferReply::None;
  awaitingTransferReply_ = false;
  SendCommand("RETR " + FileName());
}

void TFTPSection::OnList(const std::string& text) {
  if (IsReply(text, "150") && !ReplyContains(text, "226 ")) {
    // The listing comes.
  } else if (IsReply(text, "125")) {
    // The listing comes.
  } else if (IsReply(text, "226") || IsReply(text, "250")) {
    if (ListPending) {
      ListReplySeen = true;  // the data handler goes on
    } else if (!listingSizeKnown_) {
      // The listing came first and told no size: the server is asked for it.
      SendCommand("SIZE " + FileName());
    } else {
      ContinueAfterFolder();
    }
  } else if ((IsReply(text, "500") || IsReply(text, "501") || IsReply(text, "502")) &&
             ReplyContains(LastCommand, "LIST -la")) {
    // The server knows no options.
    SendList("LIST ");
  } else if (IsReply(text, "550")) {
    StopWithMessage(kFileMissingText);
  } else if (ReplyContains(text, "0-") || ReplyContains(text, "125-") ||
             ReplyContains(text, "226-")) {
    // A multi-line reply goes on.
  } else {
    Fail("Listing reply not recognized");
  }
}

void TFTPSection::OnRetr(const std::string& text) {
  if (IsReply(text, "150") || IsReply(text, "125")) {
    if (SID == 0 && RestOffset == 0) Job.CheckSize(SID, text, true);
    if (Gone()) return;
    Job.AwaitFirstData(SID);
    Job.SetSubState(dssReceiving, SID);
  } else if (ReplyContains(text, "226 ") || ReplyContains(text, "250 ")) {
    TransferSucceeded();
  } else if (IsReply(text, "550")) {
    StopWithMessage(kFileMissingText);
  } else if (ReplyContains(text, "0-") || ReplyContains(text, "125-") ||
             ReplyContains(text, "226-")) {
    // A multi-line reply goes on.
  } else {
    TransferFailed();
    Retrieving = false;
    Fail("Transfer refused");
  }
}
