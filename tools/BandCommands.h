// The terminal's LTE band functions: the directives "ZQ##BND_GET_LTE_BANDS"
// and "ZQ##BND_SET_LTE_BANDS <list>", and the Band Selection command.
//
// Each first asks the module which bands it offers ("AT#BND=?"), which
// prints the reply and the "Available LTE Bands" lines and tells the mask
// form; a module that refuses it gets "Band Selection command not defined",
// one that does not answer it (or only in part) a box that says so. The get directive then prints the reply
// to "AT#BND?" and the "Current LTE Bands" lines; the set directive reads the current values, keeps the GSM
// and UMTS ones and writes "AT#BND=" with the listed LTE bands, and prints why when it does not (a refused
// list, a band the module's form cannot carry, an ERROR, no answer). A list is checked before anything is
// sent.
//
// The exchanges of one function are one operation of the exchange helper
// (lte::BandFlow): nothing else reaches the module between them, and the
// lines each prints reach the terminal in their place, before anything the
// module sends afterwards. Nothing waits on the GUI thread.
#pragma once

#include "tools/core/BandFlow.h"
#include "tools/core/LteBands.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCustomDlg;
struct AtReply;

class CBandCommands : public QObject {
    Q_OBJECT
public:
    explicit CBandCommands(CCustomDlg* dlg);
    // Makes the terminal's band commands: the band directives of its script,
    // the Band Selection command and the dialog's end with the terminal.
    static CBandCommands* Install(CCustomDlg* terminal);

    void GetLteBands(const std::string& line);
    void SetLteBands(const std::string& line);
    // ID_BAND_SELECTION: prints the bands and opens the dialog.
    void OpenBandSelection();
    // Sets `bands` (what the dialog's OK and the set directive run).
    void ApplyBands(const std::vector<int>& bands);

    static constexpr long long kTimeoutMs = 2000;
    // "AT#BND=?" not answered, or its reply cut short (no final result
    // within the time-out): the command may exist, so "not defined" (kept
    // for an error answer) would be untrue.
    static constexpr const char* kTestNotAnsweredText =
        "The module did not answer AT#BND=? (the LTE bands it offers) within 2 s.";
    static constexpr const char* kTestCutText =
        "The reply to AT#BND=? (the LTE bands the module offers) was cut short:\nit did not end within 2 s.";
    // Band Selection does not open without the bands in use.
    static constexpr const char* kCurrentRefusedText =
        "The module answered ERROR to AT#BND? (the LTE bands in use):\nBand Selection cannot show them.";
    static constexpr const char* kCurrentNotAnsweredText =
        "The module did not answer AT#BND? (the LTE bands in use) within 2 s:\nBand Selection cannot show them.";
    // A band reply the dialog cannot read (`reason` quotes it): it does
    // not open, so nothing is ticked from a value read wrong.
    static std::string NotReadText(const std::string& reason);

private:
    bool Connected() const;
    // The family and series refusals (a box); true when refused.
    bool RefusedModule() const;
    lte::BandNaming Naming() const;
    void Print(const std::string& text);
    // Runs a band flow; `then` runs when "AT#BND=?" was answered (else
    // "Band Selection command not defined").
    void RunBands(std::shared_ptr<lte::BandFlow> flow, const char* label,
                  std::function<void(const lte::BandFlow::Result&)> then, std::function<void()> ended = {});
    // The reading that prints the offered and the current bands.
    std::shared_ptr<lte::BandFlow> Reading();
    void OpenDialog(const lte::BndTestReply& test, const lte::BndReadReply& current);

    CCustomDlg* m_dlg;
    bool m_bReadingForDialog = false; // the Band Selection's reading is queued or runs
};
