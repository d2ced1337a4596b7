// The "Band Selection" dialog: one check box per LTE band the module
// offers, ticked for the bands it uses now.
//
// The terminal's Band Selection command prints the module's bands and opens
// it; while it is open the terminal and the main window are disabled (it is
// a window of its own, not a child of either, so it stays usable). OK hands
// the ticked bands to `m_fnApply` when they differ from the module's, and
// closes; Cancel, Escape and the close box close without a change. Closing
// enables the main window, then the terminal, and deletes the dialog.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class CCustomDlg;
class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;

class CBandSelection : public QDialog {
    Q_OBJECT

public:
    explicit CBandSelection(CCustomDlg* pOwner);
    ~CBandSelection() override;

    // The check boxes: one per band of `offered` and of `current` (a band
    // in use that the module does not list keeps its box), ticked for
    // `current`; ascending.
    void SetBands(const std::vector<int>& offered, const std::vector<int>& current);
    std::vector<int> TickedBands() const;
    QCheckBox* BandBox(int band) const;

    // The connection ended (`why`: the lost port's text, or "" for a
    // Disconnect): OK and the boxes are disabled and the hint says why.
    void ModuleGone(const std::string& why);
    QLabel* Hint() const { return m_lblHint; }

    // Called by OK with the ticked bands when they are not the current ones.
    std::function<void(const std::vector<int>&)> m_fnApply;

    CCustomDlg* m_pOwner;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;

public slots:
    void OnBnClickedOk();
    void OnBnClickedCancel();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    // Gives the windows back and goes (once).
    void CloseDialog();

    QLabel* m_lblHint = nullptr;
    QWidget* m_boxes = nullptr;
    QGridLayout* m_grid = nullptr;
    std::vector<std::pair<int, QCheckBox*>> m_bands;
    std::vector<int> m_current;
    bool m_bClosed = false;
};
