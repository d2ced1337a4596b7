// The real launcher of the process funnel (platform/Process.h): starts a
// program detached from this one with QProcess, from an argument vector and
// never through a shell.
#pragma once

void InstallQtProcessLauncher();
