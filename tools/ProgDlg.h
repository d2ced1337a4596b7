// The progress dialog of a file transfer: the file's name and size, a bar,
// and Cancel.
//
// It is modal to the whole program while the transfer runs, without a
// nested event loop: it is shown, and the transfer's end closes it. Cancel
// asks the transfer to stop (through `m_fnCancel`); the dialog stays until
// the transfer has ended. Escape and the window's close button are Cancel.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

class AppServices;
class QLabel;
class QProgressBar;
class QPushButton;

class CProgDlg : public QDialog {
    Q_OBJECT

public:
    CProgDlg(QWidget* parent, AppServices* pMainDlg, const QString& fileText, const QString& sizeText);

    // The bar shows `sent` of `total` bytes.
    void SetProgress(std::uint64_t sent, std::uint64_t total);
    // The transfer has ended: the dialog closes for good.
    void Finish();
    void OnCancelTransfer();

    std::function<void()> m_fnCancel;
    QProgressBar* m_progress = nullptr; // 1137, 0..1000
    QLabel* m_stcFileName = nullptr;    // 1138
    QLabel* m_stcFileSize = nullptr;    // 1139
    QPushButton* m_btnCancel = nullptr; // 1350
    bool m_bCancelPressed = false;

protected:
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    AppServices* m_pMainDlg;
    bool m_bFinished = false;
};
