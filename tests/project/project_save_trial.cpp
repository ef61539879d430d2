// project_save_trial PROJECT: opens PROJECT, applies the trial edit and saves
// it in place. The crash trials of test_project_assets kill it at random moments.
#include "save_trial.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: project_save_trial PROJECT\n");
        return 2;
    }
    const QString project = QString::fromLocal8Bit(argv[1]);
    try {
        qw::recover_interrupted_saves(project);
        qw::test::save_like_the_window(project, qw::test::trial_edit(qw::read_project_document(project)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
