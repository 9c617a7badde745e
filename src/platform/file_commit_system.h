#pragma once

#include "platform/file_commit.h"

// Each system's side of file_commit, in posix/ or win/; the hook is asked before these run.
namespace file_commit {

Result systemFlush(const QString &path);
Result systemRename(const QString &from, const QString &to);

} // namespace file_commit
