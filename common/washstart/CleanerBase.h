// A clean-up that runs once and answers what it found.
#pragma once

class CleanerBase {
 public:
  virtual ~CleanerBase() = default;
  virtual int Run() = 0;
};
