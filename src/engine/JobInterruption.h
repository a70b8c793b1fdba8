#pragma once

class TDownloadJob;

// What a downloading job does when the machine or its network is interrupted. The steps
// stand outside the job's state machine: they only start what its own handlers then carry on.

// After a wake-up or once the network is back: every section connects again at once from its
// record's position, instead of waiting for the stall watch or its retry pause. The attempts
// the old connections' ends cost are not counted, and the stall watch starts afresh, so that it
// does not drop a connection that had no time to move yet. Nothing happens unless the job is
// downloading.
void ReconnectJobNow(TDownloadJob& job);

// Before the machine sleeps: the table behind the data is written again and the partial file
// is flushed to the disk in the background, so that a machine that never wakes keeps what it
// received. False when the job has no open partial file or the table could not be written.
bool FlushJobTable(TDownloadJob& job);
