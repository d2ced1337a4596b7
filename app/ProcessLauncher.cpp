#include "app/ProcessLauncher.h"

#include "platform/Process.h"

#include <QProcess>
#include <QStringList>

void InstallQtProcessLauncher() {
    plat::InstallLauncher(
        [](const std::string& program, const std::vector<std::string>& args, std::string& error) {
            QStringList list;
            for (const std::string& a : args)
                list << QString::fromLocal8Bit(a.data(), static_cast<qsizetype>(a.size()));
            // Detached: the new process is not our child, so it outlives us
            // and nobody needs to collect it.
            QProcess p;
            p.setProgram(QString::fromLocal8Bit(program.data(), static_cast<qsizetype>(program.size())));
            p.setArguments(list);
            p.setStandardInputFile(QProcess::nullDevice());
            if (p.startDetached()) return true;
            error = p.errorString().toLocal8Bit().toStdString();
            return false;
        });
}
