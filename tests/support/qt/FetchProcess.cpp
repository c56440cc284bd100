// SPDX-License-Identifier: MIT
// system

#include "tests/support/FetchProcess.h"

#include <QCoreApplication>

// Keeps a QCoreApplication alive for as long as the TFetchProcess; argc goes by reference because
// Qt refers to it throughout.
struct TFetchProcess::TState {
    TState(int& argc, char** argv) : Application(argc, argv) {}
    QCoreApplication Application;
};

TFetchProcess::TFetchProcess(int& argc, char** argv)
    : FState(std::make_unique<TState>(argc, argv)) {}

TFetchProcess::~TFetchProcess() = default;
