// The settings data module: owns the connection to the settings database and offers the typed
// settings operations. Created once at program start, before any mode runs, and alive until the
// program ends; the database is not connected at creation.
#pragma once

namespace estampo {

class TDataModuleAbs {
 public:
  TDataModuleAbs() = default;
  TDataModuleAbs(const TDataModuleAbs&) = delete;
  TDataModuleAbs& operator=(const TDataModuleAbs&) = delete;
};

}  // namespace estampo
