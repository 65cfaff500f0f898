#include "authentication.h"

#include <cstring>

#include "text-field.h"

KestAuthentication_C::KestAuthentication_C(const char* userName, const char* password) {
  KestCopyText(userName_, userName);
  KestCopyText(password_, password);
}

KestAuthentication_C::~KestAuthentication_C() { explicit_bzero(password_, sizeof password_); }

bool KestAuthentication_C::Matches(const char* userName, const char* password) const {
  return KestTextEquals(userName_, userName) && KestTextEquals(password_, password);
}
