#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/ClientSocket.h"

class TDownloadJob;

// The connect-and-retry steps every section takes, whatever its protocol. Only the names
// in the log differ: each protocol keeps the texts its log always had.
struct TConnectionNames {
  std::string_view Start;   // "(Start) <Start> to host:port. SID=n"
  std::string_view Error;   // "Error <Error> while socket open. SID=n. ErrorMessage=..."
  std::string_view Socket;  // "Closing <Socket> SID=n"
};

// Where an attempt connects: the host as the log shows it, and as the socket takes it.
struct TConnectTarget {
  std::string Host;
  std::string SocketHost;
  int Port = 0;
};

// Closes a socket left open by an earlier attempt; true when there was one.
bool CloseEarlierSocket(TClientSocket& socket, TDownloadJob& job, int sid,
                        const TConnectionNames& names);

// Logs the start of an attempt and opens the socket; false, with the reason logged, when it
// cannot open: the caller then schedules a retry.
bool OpenSectionSocket(TClientSocket& socket, TDownloadJob& job, int sid,
                       const TConnectionNames& names, const TConnectTarget& target);

// Counts a failed attempt and logs the pause before the next one; the countdown (in retry
// passes) to set.
std::int32_t RetryCountdownAfterFailure(TDownloadJob& job, int sid, std::int32_t pause);

// One retry pass of a countdown: true when the next attempt is due now.
bool RetryDue(std::int32_t& countdown);
