#pragma once

// The set-up shared by the benchmarks that run the core in this process.
#include "app/CoreApp.h"

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <string>

namespace quorvane::bench {

// A core's options with `settings` as the text of its settings file in `folder`, its logs there
// as well, and mail sent to the discard port: nothing outside the folder is touched.
inline CoreApp::Options CoreOptionsIn(const QTemporaryDir& folder, const std::string& settings)
{
    CoreApp::Options options;
    options.SettingsPath = QDir(folder.path()).filePath("quorvane.INI").toStdString();
    std::ofstream(options.SettingsPath) << settings;
    options.LogBase = folder.path().toStdString();
    options.MailRoutes = {{"127.0.0.1", 9}, 25};
    return options;
}

} // namespace quorvane::bench
