// KestAuthentication_C: the user name and password of a connection, kept so
// that the session can connect to the same host again. The password is never
// written anywhere by the model; it is wiped when the record goes.
#pragma once

#include <cstdint>

class KestAuthentication_C {
 public:
  static constexpr uint32_t kTextBytes = 32;  // at most 31 characters and a zero

  // Null texts give empty ones; longer texts are cut to 31 characters.
  KestAuthentication_C(const char* userName, const char* password);
  ~KestAuthentication_C();
  KestAuthentication_C(const KestAuthentication_C&) = delete;
  KestAuthentication_C& operator=(const KestAuthentication_C&) = delete;

  const char* UserName_P() const { return userName_; }
  const char* Password_P() const { return password_; }
  // Both equal to the texts as they would be stored.
  bool Matches(const char* userName, const char* password) const;

 private:
  char userName_[kTextBytes];
  char password_[kTextBytes];
};
