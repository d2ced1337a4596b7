// The About box: the product's icon, name, version and maker, and OK.
#pragma once

#include <QDialog>

inline constexpr const char* kProductName = "QUVA";
inline constexpr const char* kProductVersion = "1.0";
inline constexpr const char* kProductMaker = "Kestrix";
// The entry of the main window's menu that opens it.
inline constexpr const char* kAboutEntry = "&About QUVA...";

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
