/*
 * Gives each protocol's section the same attempt cycle. It closes a leftover socket, opens a new
 * one with logging, and on failure counts the attempt and sets a countdown that RetryDue lowers
 * once per pass.
 */
#include "engine/SectionConnection.h"

#include <algorithm>
#include <exception>

#include "engine/DownloadJob.h"

bool CloseEarlierSocket(TClientSocket& socket, TDownloadJob& job, int sid,
                        const TConnectionNames& names) {
  if (!socket.IsOpen()) return false;
  job.Log("Closing " + std::string(names.Socket) + " SID=" + std::to_string(sid));
  socket.Close();
  return true;
}

bool OpenSectionSocket(TClientSocket& socket, TDownloadJob& job, int sid,
                       const TConnectionNames& names, const TConnectTarget& target) {
  const std::string id = std::to_string(sid);
  job.Log("(Start) " + std::string(names.Start) + " to " + target.Host + ":" +
          std::to_string(target.Port) + ". SID=" + id);
  socket.SetHost(target.SocketHost);
  socket.SetPort(target.Port);
  // An error on open is caught and logged instead of propagating, so the caller only sees false.
  try {
    socket.Open();
    return true;
  } catch (const std::exception& error) {
    job.Log("Error " + std::string(names.Error) + " while socket open. SID=" + id +
            ". ErrorMessage=" + error.what());
    return false;
  }
}

std::int32_t RetryCountdownAfterFailure(TDownloadJob& job, int sid, std::int32_t pause) {
  job.CountAttempt();
  job.Log("Try start again after pause " + std::to_string(pause) +
          " seconds. SID=" + std::to_string(sid));
  // A pause of 0 retries on the next pass; a countdown of 0 would never retry at all.
  return std::max(pause, 1);
}

bool RetryDue(std::int32_t& countdown) {
  // A countdown of 0 or less is idle: nothing is due and it stays unchanged. A countdown of 3
  // comes due on the third pass.
  if (countdown <= 0) return false;
  return --countdown == 0;
}
