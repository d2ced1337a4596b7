// The Settings dialog's bridge entry over the bridge list: the interfaces
// with their descriptions and status, the number taken by OK, and an empty
// list or a failing library said clearly.
#include "app/KestrixHalyardDlg.h"
#include "app/PortSettingsDlg.h"
#include "app/SettingsDlg.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "tests/spi/SpiFixture.h"
#include "tests/support/TempHome.h"
#include "widgets/TransparentControls.h"

#include <QPushButton>

namespace {

class SpiSettings : public ::testing::Test {
protected:
    // Set the driver up before calling this: opening the page reads the interface list. It returns
    // a reference, so it checks with EXPECT, as ASSERT needs a void function.
    CPortSettingsDlg& OpenWithTheBridgeSaved() {
        EXPECT_TRUE(dlg.OnInitDialog());
        dlg.m_strComPort = "FTDI(SPI)";
        dlg.m_btnSettings->click();
        return *dlg.m_pSettingsDlg->m_dlgPort;
    }
    // `i` is the row, counted from zero, so row 0 holds the text that starts with "1".
    static std::string Item(CPortSettingsDlg& page, int i) {
        return page.m_cbSpiDevice->itemText(i).toLatin1().toStdString();
    }

    TempHome home; // no serial ports: the list holds the bridge entry alone
    msg::Recorder rec;
    // Declared before the window, so it is still there while the window is destroyed.
    FakeBridgeDriver driver;
    CKestrixHalyardDlg dlg;
};

} // namespace

TEST_F(SpiSettings, BridgeEntryListsTheInterfacesAndOkTakesTheNumber) {
    driver.Add("Dual RS232-HS A", "1-1:A");
    driver.Add("Dual RS232-HS B", "1-1:B");
    // The third argument takes the place of "ready" in the item's text. An interface that can't be
    // opened is still listed and keeps its number.
    driver.Add("USB device 0403:6010 A", "1-2:A", "no access to the USB device");
    CPortSettingsDlg& page = OpenWithTheBridgeSaved();
    EXPECT_EQ(rec.Count(), 0u);
    ASSERT_EQ(page.m_cbSpiDevice->count(), 3);
    EXPECT_TRUE(page.m_cbSpiDevice->isEnabled());
    EXPECT_EQ(Item(page, 0), "1  Dual RS232-HS A  (ready)");
    EXPECT_EQ(Item(page, 1), "2  Dual RS232-HS B  (ready)");
    EXPECT_EQ(Item(page, 2), "3  USB device 0403:6010 A  (no access to the USB device)");
    // Nothing has been chosen yet: a fresh window starts on number 2, which is row 1.
    EXPECT_EQ(page.GetSpiDevice(), 2);

    // Row 0 is number 1. It differs from the starting 2, so the check after OK proves that the
    // choice was taken over.
    page.m_cbSpiDevice->setCurrentIndex(0);
    dlg.m_pSettingsDlg->m_btnOk->click();
    EXPECT_EQ(dlg.m_strComPort, "FTDI(SPI)");
    EXPECT_EQ(dlg.m_nFtdiDevice, 1);
}

TEST_F(SpiSettings, NoBridgeSaysSo) {
    CPortSettingsDlg& page = OpenWithTheBridgeSaved();
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(page.m_cbSpiDevice->count(), 0);
    // With no row to select the number is -1, which no listed interface can have, as they count
    // from one.
    EXPECT_EQ(page.GetSpiDevice(), -1);
    EXPECT_EQ(page.m_cbSpiDevice->placeholderText().toStdString(), "no bridge found");
    EXPECT_EQ(page.m_cbSpiDevice->toolTip().toStdString(), kNoBridgeText);

    // Plugged in and chosen again: listed.
    driver.Add("Single RS232-HS", "2-1:A");
    // Calls the selection handler directly. It reads the list again, so the new interface appears
    // without reopening the dialog, and the hint about a missing bridge goes away.
    page.OnPortSelChange();
    ASSERT_EQ(page.m_cbSpiDevice->count(), 1);
    EXPECT_EQ(page.GetSpiDevice(), 1);
    EXPECT_TRUE(page.m_cbSpiDevice->toolTip().isEmpty());
}

TEST_F(SpiSettings, FailingLibraryGivesItsBox) {
    // An interface is present, so the -1 below comes from the failed version call and not from an
    // empty list.
    driver.Add("Dual RS232-HS A", "1-1:A");
    driver.FailVersion(bridge::kOtherError);
    CPortSettingsDlg& page = OpenWithTheBridgeSaved();
    // Has to hold before the first text is read, and shows that the failure gives one box, not
    // several.
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], "Error reading FTDI library version");
    EXPECT_EQ(page.GetSpiDevice(), -1);
}
