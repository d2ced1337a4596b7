// "Transfer Data" end to end: the real channel on the fake module's pty, the
// transfer operation, the progress dialog, Cancel, a module that stops reading,
// and Disconnect in the middle.
#include "tests/support/TempHome.h"
#include "tests/tools/ModuleFilesFixture.h"

#include <QPushButton>

#include <algorithm>
#include <csignal>

namespace {
constexpr int kEmptyRing = 0xFFFFF; // TxFree of an empty transmit ring
}

TEST_F(ModuleFilesTest, TransferDataDeliversExactlyTheFileAndClosesTheProgress) {
    fm.SetSink(true);
    const std::string bytes = Pattern(10000);
    nextFile = dir.Write("data.bin", bytes);
    t->m_actTransfer->trigger();
    ASSERT_TRUE(files->TransferRunning() || files->m_pProgDlg != nullptr);
    EXPECT_FALSE(dlg.m_btnDisconnect->isEnabled()); // no Disconnect under a running transfer
    ASSERT_TRUE(PumpUntilTransferEnded());
    ASSERT_TRUE(fm.WaitForReceived(bytes.size(), 20000));
    EXPECT_TRUE(fm.Received() == bytes) << fm.Received().size();
    EXPECT_EQ(rec.Count(), 0u) << rec.Texts()[0]; // a raw transfer ends with no box ...
    // ... and says in the terminal what was sent.
    ASSERT_TRUE(PumpUntil([&] {
        return Shown().find("Transfer Data: File name:data.bin, 10000 bytes sent\r\n") != std::string::npos;
    })) << Shown();
    EXPECT_TRUE(dlg.m_btnDisconnect->isEnabled());
    EXPECT_EQ(files->m_strTransferFileText, "File name:data.bin");
    EXPECT_EQ(files->m_strTransferSizeText, "File size:10000");
    EXPECT_EQ(files->m_transferSent, bytes.size());
}

// A file whose lines end with LF alone, echoed by the module: the log holds
// one record per line, each with its time stamp, as the Text view shows
// them (not one record of the whole file).
TEST_F(ModuleFilesTest, TransferredLinesWithLfEndsAreLoggedOneRecordEach) {
    constexpr int kLines = 300;
    std::string bytes;
    for (int i = 0; i < kLines; ++i)
        bytes += "data line " + std::to_string(1000 + i) + "\n";
    nextFile = dir.Write("lines.txt", bytes);
    t->SetLogging(true);
    const std::string log = t->m_strLogFile;
    t->m_actTransfer->trigger();
    ASSERT_TRUE(PumpUntilTransferEnded());
    // The module echoes every byte it takes.
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("data line " + std::to_string(1000 + kLines - 1)) != std::string::npos; }))
        << Shown().size();
    t->SetLogging(false);
    const std::string written = TempHome::Read(log);
    int records = 0;
    for (std::size_t at = written.find("<<<:  data line "); at != std::string::npos;
         at = written.find("<<<:  data line ", at + 1)) {
        // "dd/mm/yyyy hh:mm:ss.mmm " before it, and the line alone after it.
        ASSERT_GE(at, 24u);
        EXPECT_EQ(written[at - 1], ' ');
        EXPECT_EQ(written[at - 24 + 2], '/');
        EXPECT_EQ(written.compare(at + 6 + 14, 2, "\r\n"), 0) << written.substr(at, 40);
        ++records;
    }
    EXPECT_EQ(records, kLines) << written.substr(0, 2000);
}

// Cancel while the module does not read: the queued rest is dropped, the
// box says what was cut (a Transfer Data, not a "download") on which port,
// and nothing of the file follows later.
TEST_F(ModuleFilesTest, CancelMidwayDropsTheRestAndSaysSo) {
    fm.SetSink(true);
    fm.SetReading(false);
    const std::string bytes(400 * 1024, 'x');
    nextFile = dir.Write("big.bin", bytes);
    t->m_actTransfer->trigger();
    ASSERT_NE(files->m_pProgDlg, nullptr);
    // The pty is full and the ring holds the rest.
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_pChannel->TxFree() < kEmptyRing - 100 * 1024; }));
    QPushButton* cancel = files->m_pProgDlg->m_btnCancel;
    cancel->click();
    cancel->click(); // a second press changes nothing
    ASSERT_TRUE(PumpUntilTransferEnded());
    EXPECT_EQ(dlg.m_pChannel->TxFree(), kEmptyRing); // nothing more queued
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0],
              "Transfer Data: File name:big.bin cancelled: the file was not sent whole to the "
              "module on " +
                  dlg.ConnectionPort() + ".\r\nSend it again when needed.");
    EXPECT_EQ(Shown().find("bytes sent"), std::string::npos) << Shown(); // not called sent
    // Over the terminal, whose tool bar asked, with a title that says what ended.
    EXPECT_EQ(rec.Requests()[0].caption, "Transfer Data");
    EXPECT_EQ(rec.Requests()[0].owner, static_cast<const void*>(static_cast<const QWidget*>(t)));
    // What the pty still held arrives; then a command: the module got it
    // right after, with no file byte in between.
    fm.SetSink(false);
    fm.SetReading(true);
    dlg.m_pChannel->Write("\rAT\r");
    ASSERT_TRUE(fm.WaitForCommand("AT", 20000));
    const std::string got = fm.Received();
    EXPECT_LT(got.size(), bytes.size());
    EXPECT_EQ(got.substr(got.size() - 4), "\rAT\r");
}

// Cancel while a slowly reading module takes the file: nothing more of it
// reaches the module, neither from the transmit ring nor from the port's own
// output queue, and the next command typed in the terminal is taken whole on
// a line of its own (the file had no line end: the module's command line held
// its last bytes).
TEST_F(ModuleFilesTest, CancelDropsWhatThePortStillHoldsAndTheNextCommandIsTakenWhole) {
    constexpr std::size_t kRate = 20000; // bytes per second, a tenth per read
    fm.SetEcho(false);
    fm.SetReadRate(kRate);
    nextFile = dir.Write("big.bin", std::string(300 * 1024, 'x'));
    t->m_actTransfer->trigger();
    ASSERT_NE(files->m_pProgDlg, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return fm.Received().size() >= 8 * 1024; }));
    // The module stops taking bytes as Cancel is pressed: whatever it takes
    // later was still queued somewhere then.
    fm.SetReading(false);
    const std::size_t atCancel = fm.Received().size();
    files->m_pProgDlg->m_btnCancel->click();
    ASSERT_TRUE(PumpUntilTransferEnded());
    fm.SetReadRate(0);
    fm.SetReading(true);
    ASSERT_TRUE(fm.WaitIdle(20000));
    const std::string later = fm.Received().substr(atCancel);
    // At most what the module's own receive buffer held (on the
    // pseudo-terminal the far end's input buffer, 4096 bytes, which no flush
    // on this side reaches) and the one read it had begun as it stopped:
    // not the many KB still queued on this side.
    EXPECT_LE(static_cast<std::size_t>(std::count(later.begin(), later.end(), 'x')), 4096 + kRate / 10);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(
        rec.Texts()[0].rfind("Transfer Data: File name:big.bin cancelled: the file was not sent whole", 0),
        0u)
        << rec.Texts()[0];
    // The line end that closed the module's command line is said in the
    // terminal; the module answered it (the bytes it held are no command).
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("a line end (CR) was sent") != std::string::npos; }));
    EXPECT_NE(
        Shown().find("Transfer Data: File name:big.bin cancelled; a line end (CR) was sent to close the "
                     "module's command line, so that the next command starts on a line of its own\r\n"),
        std::string::npos)
        << Shown();
    EXPECT_NE(Shown().find("ERROR\r\n"), std::string::npos) << Shown();

    t->SetInputLineBytes("AT+CGMI");
    t->m_btnSendExecute->click();
    ASSERT_TRUE(PumpUntil([&] { return fm.Received().find("AT+CGMI\r") != std::string::npos; }));
    ASSERT_TRUE(fm.WaitIdle(20000));
    ASSERT_FALSE(fm.Commands().empty());
    const std::string last = fm.Commands().back();
    EXPECT_TRUE(last == "AT+CGMI") << last.size() << " bytes: " << last.substr(0, 40);
}

// A module that stops reading for good: the transfer ends by its time limit
// with a message, and the tool stays usable.
TEST_F(ModuleFilesTest, AModuleThatStopsReadingDoesNotHangTheTool) {
    fm.SetSink(true);
    fm.SetReading(false);
    files->m_transferOptions.stallMs = 300;
    nextFile = dir.Write("big.bin", std::string(400 * 1024, 'y'));
    t->m_actTransfer->trigger();
    ASSERT_TRUE(PumpUntilTransferEnded());
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0].rfind("Transfer Data: File name:big.bin not sent whole: the module on " +
                                       dlg.ConnectionPort() + " stopped taking data",
                                   0),
              0u)
        << rec.Texts()[0];
    EXPECT_EQ(dlg.m_pChannel->TxFree(), kEmptyRing);
    EXPECT_TRUE(dlg.m_btnDisconnect->isEnabled());
}

// Disconnect (a script's, or a lost port's) in the middle: the transfer is
// cancelled, and the channel goes only once it has let go (under the
// exchange lock, on the closing thread: the GUI thread waits for neither).
TEST_F(ModuleFilesTest, DisconnectDuringATransferIsSafe) {
    fm.SetSink(true);
    fm.SetReading(false);
    nextFile = dir.Write("big.bin", std::string(400 * 1024, 'z'));
    t->m_actTransfer->trigger();
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_pChannel->TxFree() < kEmptyRing - 100 * 1024; }));
    dlg.OnDisconnect();
    EXPECT_EQ(dlg.m_pChannel, nullptr);
    EXPECT_EQ(dlg.m_bConnected.load(), 0);
    ASSERT_TRUE(PumpUntilTransferEnded());
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(
        rec.Texts()[0].rfind("Transfer Data: File name:big.bin cancelled: the file was not sent whole", 0),
        0u)
        << rec.Texts()[0];
    EXPECT_FALSE(dlg.m_btnDisconnect->isEnabled()); // disconnected: it stays off
    fm.SetReading(true);
}

// Refusals: nothing starts while a sequence runs, or without a module.
TEST_F(ModuleFilesTest, TransferRefusesWhileSequencingAndWithoutAModule) {
    nextFile = dir.Write("data.bin", "abc");
    t->m_fnIsSequencing = [] { return true; };
    t->m_actTransfer->trigger();
    EXPECT_FALSE(files->TransferRunning());
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], "not possible to push this button while sequencing/looping");
    t->m_fnIsSequencing = nullptr;
    dlg.OnDisconnect();
    t->m_actTransfer->trigger();
    EXPECT_FALSE(files->TransferRunning());
    EXPECT_EQ(rec.Count(), 1u); // silent
}

// A signal that ends the program (a logout, `kill`) in the middle of a
// Transfer Data: the terminal and the log say that the file was cut, how
// much of it went to the port (the pseudo-terminal took a few KiB before its
// module stopped reading: far less than the step between two progress
// reports) and why, before the program ends. The log marks the line as the
// tool's own. A pseudo-terminal cannot say how much of what it took its
// reader never got (the cut drops that): the count is called the most that
// went, and the module got no more than it.
TEST_F(ModuleFilesTest, EndingOnASignalDuringATransferSaysTheFileWasCut) {
    fm.SetSink(true);
    fm.SetReading(false);
    t->SetLogging(true);
    const std::string log = t->m_strLogFile;
    nextFile = dir.Write("big.bin", std::string(400 * 1024, 'z'));
    t->m_actTransfer->trigger();
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_pChannel->TxFree() < kEmptyRing - 100 * 1024; }));
    ASSERT_TRUE(files->TransferRunning());
    dlg.EndOnSignal(SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return dlg.Closed(); }));
    const std::string said = "Transfer Data: File name:big.bin cut after at most ";
    const std::string why =
        " of 409600 bytes (what the port took; it cannot say how many of them it dropped): the program is "
        "ending on the signal TERM (Terminated). The module did not get the whole file; send it again after "
        "the next start.";
    const std::string shown = Shown();
    const std::size_t at = shown.find(said);
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_NE(shown.find(why, at), std::string::npos) << shown;
    const std::uint64_t cutAfter = std::stoull(shown.substr(at + said.size()));
    if (dlg.m_bConnected) dlg.OnDisconnect(); // the log is closed with the port
    t->SetLogging(false);
    const std::string written = TempHome::Read(log);
    EXPECT_NE(written.find("---:  " + said + std::to_string(cutAfter) + why), std::string::npos) << written;
    // The module reads again: it gets some of the file (a pseudo-terminal
    // keeps the first 4095 bytes it took for its reader; what it took beyond
    // them goes when the port closes), and nothing beyond what the line
    // said had gone to the port.
    fm.SetReading(true);
    ASSERT_TRUE(fm.WaitIdle(20000));
    const std::string got = fm.Received();
    const auto reached = static_cast<std::uint64_t>(std::count(got.begin(), got.end(), 'z'));
    EXPECT_GT(reached, 0u);
    EXPECT_LE(reached, cutAfter);
}
