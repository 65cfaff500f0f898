// KestManager_C: one per browser session. It owns the handler, every system
// the session ever connected to, the system groups and the credentials, and
// it knows every live managed object by its object id, which is the number
// the browser posts back. Object ids are never reused during the manager's
// life, so an id from before a rebuild of the tree finds nothing.
//
// KestSysGroup_C: a named group of systems.
#pragma once

#include <atomic>
#include <cstdint>

#include "kest-types.h"
#include "managed-object.h"
#include "ptr-array.h"

class KestAuthentication_C;
class KestController_C;
class KestHandler_C;
class KestSysGroup_C;
class KestSystem_C;

class KestManager_C {
 public:
  static constexpr uint32_t kDefaultPort = 3513;
  static constexpr KEST_TRANSPORT_MODE kDefaultTransport = KEST_TRANSPORT_REMOTE;
  static constexpr KEST_ACCESS_MODE kDefaultAccess = KEST_ACCESS_FULL;
  static constexpr uint32_t kRecentSystems = 5;  // length of the most-recently-used list

  KestManager_C() = default;
  // Disconnects, then deletes the handler, the systems, the credentials
  // and the groups.
  ~KestManager_C();
  KestManager_C(const KestManager_C&) = delete;
  KestManager_C& operator=(const KestManager_C&) = delete;

  // Work that may outlive the session's hold of the manager (a request
  // being answered, a background job running on after the request that
  // started it) holds the manager, so that the handler and the model it
  // works on stay. The owner (the session) and every holder each let go
  // once with Release, a job with ReleaseJob; whichever is last deletes the
  // manager. Only for a manager made with new.
  void Hold() { refs.fetch_add(1, std::memory_order_relaxed); }
  static void Release(KestManager_C* manager);
  void HoldForJob() {
    jobs.fetch_add(1, std::memory_order_relaxed);
    Hold();
  }
  static void ReleaseJob(KestManager_C* manager);
  // True while a background job holds it.
  bool IsHeldByJob() const { return jobs.load(std::memory_order_acquire) != 0; }

  // Takes the handler over and points it back at this manager.
  void Attach(KestHandler_C* handler);
  KestHandler_C* Handler_P() const { return handler_P; }

  // Connects to host and builds its model (KEST_CONNECT_STATUS, or the
  // handler's own connect result). 0 for port, transport or access asks for
  // the defaults.
  int Connect(const char* host, const char* user, const char* password, unsigned long port,
              KEST_TRANSPORT_MODE transport, KEST_ACCESS_MODE access);
  // Closes the connection and drops the current system's tree; the system
  // stays known for a later connection.
  void Disconnect();
  KestSystem_C* CurrentSystem_P() const { return current_P; }
  // The service port a connection uses when none is asked for.
  uint32_t DefaultPort() const { return defaultPort; }

  // Object lookup by id; null when nothing has the id (or, for
  // GetController, when the object is no controller).
  KestManagedObject_C* GetObject(unsigned long objectId) const;
  KestController_C* GetController(unsigned long objectId) const;

  // Called by every managed object: the first hands out the next id.
  uint32_t Register(KestManagedObject_C* object);
  void Remove(KestManagedObject_C* object);

  KestSysGroup_C* NewGroup(const char* name);
  // Exact byte comparison of the name.
  KestSystem_C* FindSystem(const char* name) const;
  KestSystem_C* NewSystem(const char* name);
  // User name and password compared as they are stored.
  KestAuthentication_C* FindAuth(const char* user, const char* password) const;
  KestAuthentication_C* NewAuth(const char* user, const char* password);

  // Every live managed object, in the order they were made.
  const PtrArray_TC<KestManagedObject_C>& Objects() const { return objects; }
  const PtrArray_TC<KestSystem_C>& Systems() const { return systems; }
  const PtrArray_TC<KestSystem_C>& RecentSystems() const { return recentSystems; }
  const PtrArray_TC<KestSysGroup_C>& Groups() const { return groups; }

 private:
  void makeMostRecent(KestSystem_C* system);

  PtrArray_TC<KestManagedObject_C> objects{0, 4};
  PtrArray_TC<KestSysGroup_C> groups{0, 4};
  PtrArray_TC<KestSystem_C> systems{0, 4};
  PtrArray_TC<KestSystem_C> recentSystems{0, 4};
  PtrArray_TC<KestAuthentication_C> authentications{0, 4};
  uint32_t objectIdCounter = 0;
  KestHandler_C* handler_P = nullptr;
  KestSystem_C* current_P = nullptr;
  uint32_t defaultPort = kDefaultPort;
  KEST_TRANSPORT_MODE defaultTransport = kDefaultTransport;
  KEST_ACCESS_MODE defaultAccess = kDefaultAccess;
  std::atomic<uint32_t> refs{1};  // the owner and the holders
  std::atomic<uint32_t> jobs{0};  // the holders that are background jobs
};

class KestSysGroup_C : public KestManagedObject_C {
 public:
  static constexpr uint32_t kNameBytes = 128;  // at most 127 characters

  KestSysGroup_C(KestManager_C* manager, const char* name);
  ~KestSysGroup_C() override = default;

  // The manager's system of that name, listed in this group.
  KestSystem_C* NewSystem(const char* name);
  const char* Name_P() const { return name; }
  const PtrArray_TC<KestSystem_C>& Systems() const { return systems; }

 private:
  PtrArray_TC<KestSystem_C> systems{0, 4};
  char name[kNameBytes];
};
