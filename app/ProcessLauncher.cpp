#include "ProcessLauncher.h"

#include "Process.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

void InstallQtProcessLauncher() {
    plat::InstallLauncher([](const std::string& program, const std::vector<std::string>& args,
                             std::string& error) {
        // The program is a file and its words may name files: both in
        // the file system's encoding.
        QStringList list;
        for (const std::string& a : args)
            list << QFile::decodeName(QByteArray(a.data(), static_cast<qsizetype>(a.size())));
        // Detached: the new process is not our child, so it outlives us
        // and nobody needs to collect it.
        QProcess p;
        p.setProgram(QFile::decodeName(QByteArray(program.data(), static_cast<qsizetype>(program.size()))));
        p.setArguments(list);
        p.setStandardInputFile(QProcess::nullDevice());
        if (p.startDetached()) return true;
        error = p.errorString().toLocal8Bit().toStdString();
        return false;
    });
}
