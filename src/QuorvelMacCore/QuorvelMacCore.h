#pragma once
// The shared framework both programs link: its version and, as it grows, the worker message
// queue, the updater and the preference window.

#include <QString>

namespace qv {

QString frameworkVersion();

}  // namespace qv
