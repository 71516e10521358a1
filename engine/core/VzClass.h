// Root of every engine class. The virtual destructor lets owning lists free any engine object.
#pragma once

class TVzClass {
 public:
  TVzClass() = default;
  virtual ~TVzClass() = default;
  TVzClass(const TVzClass&) = delete;
  TVzClass& operator=(const TVzClass&) = delete;
};
