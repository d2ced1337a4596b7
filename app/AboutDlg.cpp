#include "app/AboutDlg.h"

#include "widgets/Artwork.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("aboutBox");
    setWindowTitle(QString("About %1").arg(kProductName));
    auto* icon = new QLabel(this);
    icon->setPixmap(art::Pixmap(128, QSize(32, 32)));
    auto* name = new QLabel(QString("%1, Version %2").arg(kProductName, kProductVersion), this);
    name->setObjectName("aboutName");
    auto* maker = new QLabel(QString("Copyright (C) %1").arg(kProductMaker), this);
    maker->setObjectName("aboutMaker");
    auto* texts = new QVBoxLayout;
    texts->addWidget(name);
    texts->addWidget(maker);
    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* all = new QVBoxLayout(this);
    all->addLayout(row);
    all->addWidget(ok);
    setSizeGripEnabled(false);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}
