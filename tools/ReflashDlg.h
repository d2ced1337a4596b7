// The "Reflash Module" dialog: the port and line speed for the flashing
// tool, and the tool itself.
//
// The port is chosen from the list (enumerated ports, "USB" when a USB port
// is present, the connection's port); it cannot be typed. The speed may be
// chosen or typed, digits only. The tool is an absolute path, kept in the
// settings file; "Browse..." picks it. OK refuses (with a box, the dialog
// stays open) a tool that is not an executable file, a port that is not
// listed and a speed that is not a number; nothing has been sent to the
// module by then.
#pragma once

#include "tools/core/Reflash.h"

#include <QDialog>

#include <functional>
#include <string>

class AppServices;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CReflashDlg : public QDialog {
    Q_OBJECT

public:
    CReflashDlg(QWidget* parent, AppServices* pMainDlg, reflash::PortChoice ports,
                const std::string& speed, const std::string& toolPath);

    void OnOK();
    void OnBrowse();

    // The choice, valid after OK.
    std::string m_strPort, m_strSpeed, m_strToolPath;
    // Asks for the tool's file ("" for Cancel). Tests put their own here.
    std::function<std::string(const std::string& start)> m_fnAskToolPath;

    QComboBox* m_cbPort = nullptr;  // 1189
    QComboBox* m_cbSpeed = nullptr; // 1190, typed values allowed (digits)
    QLineEdit* m_editTool = nullptr;
    QPushButton* m_btnBrowse = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QLabel* m_stcPort = nullptr;  // 1306 "Serial port:"
    QLabel* m_stcSpeed = nullptr; // 1307 "Baud Rate:"
    QLabel* m_stcTool = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    AppServices* m_pMainDlg;
    reflash::PortChoice m_ports;
};
