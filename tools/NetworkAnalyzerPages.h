// The network analyzer's two tab pages. Each shows its view of the engine
// (NetworkAnalyzerEngine) as it stands and hands the engineer's clicks to
// it; neither talks to the module itself.
//
//  - "General Information" (CNW_AN_GeneralInfo): the identity, the SIM
//    operator, the registered network with its selection mode and
//    technology, the registration state in its colours; the operator list
//    with Operator List, Select Operator (also a double click) and
//    Automatic Sel.; the network mode and IoT technology combo boxes with
//    their Select buttons; Refresh.
//  - "Cells Information" (CNetworkAnalyzerCelssInformation): the access
//    technology, the GSM and UMTS band lines, the serving cell, the cells
//    table with the columns of the technology, Refresh Table.
//
// While an action runs every control that would start one is disabled
// (the window's Cancel ends it). Texts are 8-bit: shown through Latin-1.
#pragma once

#include "tools/core/NetAnalyzerModel.h"

#include <QWidget>

class CKestrixNetworkAnalyzer;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;

class CNW_AN_GeneralInfo : public QWidget {
    Q_OBJECT
public:
    explicit CNW_AN_GeneralInfo(QWidget* parent = nullptr);
    // Builds the controls. `pAnalyzer` is the window (its engine runs the
    // actions).
    void OnInitDialog(CKestrixNetworkAnalyzer* pAnalyzer);
    // Shows `v`; the registration box and text take the colours of `regState`.
    void ShowView(const net::GeneralView& v, int regState, bool busy);

    CKestrixNetworkAnalyzer* m_pAnalyzer = nullptr;
    // Label and value of each identity row.
    QLabel *m_stcSimOperatorLabel = nullptr, *m_stcSimOperator = nullptr;
    QLabel *m_stcImsiLabel = nullptr, *m_stcImsi = nullptr;
    QLabel *m_stcSwReleaseLabel = nullptr, *m_stcSwRelease = nullptr;
    QLabel *m_stcImeiLabel = nullptr, *m_stcImei = nullptr;
    QLabel *m_stcIccidLabel = nullptr, *m_stcIccid = nullptr;
    QLabel *m_stcMccMncLabel = nullptr, *m_stcMccMnc = nullptr;
    QLabel *m_stcCurTechLabel = nullptr, *m_stcCurTech = nullptr;
    QLabel *m_stcNetworkNameLabel = nullptr, *m_stcNetworkName = nullptr;
    QLabel *m_stcSelectionModeLabel = nullptr, *m_stcSelectionMode = nullptr;
    QLabel* m_stcRegStatusLabel = nullptr;
    QFrame* m_stcRegColour = nullptr;
    QLabel* m_stcRegStatus = nullptr;
    QPushButton* m_btnAutomaticSel = nullptr;
    QTableWidget* m_lstOperators = nullptr;
    QLabel* m_stcOperatorNote = nullptr; // why a scan listed nothing
    QPushButton* m_btnOperatorList = nullptr;
    QPushButton* m_btnSelectOperator = nullptr;
    QLabel* m_stcNetworkModeLabel = nullptr;
    QComboBox* m_cmbNetworkMode = nullptr;
    QPushButton* m_btnSelectMode = nullptr;
    QLabel* m_stcIoTTechLabel = nullptr;
    QComboBox* m_cmbIoTTech = nullptr;
    QPushButton* m_btnSelectIoTTech = nullptr;
    QPushButton* m_btnRefresh = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void OnOperatorItemChanging(int row);
    void OnOperatorClick();
    void OnOperatorDblClk();
    void OnNetworkModeChange(int entry);
    void OnIoTTechChange(int entry);
    // Runs an engine step and shows the views after it.
    template <typename F> void Act(F f);
    std::vector<std::vector<std::string>> m_shownRows;
};

// CNetworkAnalyzerCelssInformation is the network analyzer's "Cells
// Information" page: the serving cell and the table of the cells around it.
class CNetworkAnalyzerCelssInformation : public QWidget {
    Q_OBJECT
public:
    explicit CNetworkAnalyzerCelssInformation(QWidget* parent = nullptr);
    void OnInitDialog(CKestrixNetworkAnalyzer* pAnalyzer);
    void ShowView(const net::CellsView& v, bool busy);

    CKestrixNetworkAnalyzer* m_pAnalyzer = nullptr;
    QGroupBox* m_stcGroup = nullptr;
    QLabel* m_stcAccessTech = nullptr;
    QLabel* m_stcGsmBand = nullptr;
    QLabel* m_stcUmtsBand = nullptr;
    QLabel* m_stcServingCell = nullptr;
    QTableWidget* m_listCells = nullptr;
    QPushButton* m_btnRefreshTable = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::vector<net::CellColumn> m_shownColumns;
    std::vector<std::vector<std::string>> m_shownRows;
};
