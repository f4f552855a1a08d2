// What the window asks of every section whose controls show part of the settings record, so
// that restoring and saving are one loop over the sections.
#pragma once

namespace cadrilumen {
struct AppSettings;
}

namespace cadrilumen::ui {

class RememberedSection {
 public:
  // Writes the section's part of `settings` into its controls; nothing is reported back.
  virtual void load(const AppSettings& settings) = 0;
  // Reads the section's controls into its part of `settings`, leaving the rest as it is.
  virtual void store(AppSettings& settings) const = 0;

 protected:
  RememberedSection() = default;
  RememberedSection(const RememberedSection&) = default;
  RememberedSection& operator=(const RememberedSection&) = default;
  RememberedSection(RememberedSection&&) = default;
  RememberedSection& operator=(RememberedSection&&) = default;
  // The window owns the sections as widgets; nobody deletes one through this interface.
  ~RememberedSection() = default;
};

}  // namespace cadrilumen::ui
