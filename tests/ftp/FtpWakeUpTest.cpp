// An FTP download's connections after a wake-up or a change of network, on the fake platform.

#include <gtest/gtest.h>

#include <string>

#include "engine/JobInterruption.h"
#include "fakes/JobRig.h"
#include "fakes/RealServers.h"

namespace {

TEST(FtpWakeUp, ANewDialogueRestartsWhereTheStalledTransferStoppedAndOnlyOnce) {
  TFtpRig rig;
  rig.Options.AntiFreezeTimerInterval = 600;  // the stall watch stays out of it
  rig.Server.Body = RandomBytes(5000, 31);
  rig.Server.Throttle = 1000;
  TFTPDownloadJob& job = rig.Start();
  // Pumped until the first 1000 bytes are in; then the transfer stands still.
  for (int i = 0; i < 50 && job.Ranges[0].Position == 0; ++i) {
    rig.Server.Pump();
    rig.Fake.Advance(100);
  }
  rig.Fake.Advance(3000);
  ASSERT_EQ(job.Ranges[0].Position, 1000);

  ReconnectJobNow(job);
  rig.Fake.Advance(1000);

  EXPECT_EQ(rig.Server.CountCommand("REST 1000"), 1);
  rig.RunUntilDone();
  EXPECT_EQ(job.State, dsDownloaded);
  EXPECT_EQ(rig.PartFile(), rig.Server.Body);
  // The old dialogue's end left no retry behind to drop the new one.
  EXPECT_EQ(rig.Server.Sessions.size(), 2u);
  EXPECT_EQ(job.Attempts, 0);
}

}  // namespace
