// The main of the screen benchmarks: an offscreen application drawing at twice the point size, as the
// screens' frame budgets are set for.
#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "platform/ui/Ui.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ZAVREL_SCALE", "2", 1);
    QApplication app(argc, argv);
    ui::setTestMode(true);
    ui::setScale(2);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
