#pragma once
// The save-point sequence shared by the database queue and the pool.
#include <functional>
#include <optional>
#include <string>

#include "core/sqldb/SQLDatabase.h"

namespace pos {

// Starts the save point, runs the block, rolls back to it when the block set its flag, and
// releases it; answers the error of the last step that failed.
std::optional<platform::Error> runSavePointSequence(SQLDatabase& database, const std::string& name,
                                                    const std::function<void(SQLDatabase&, bool&)>& block);

}  // namespace pos
