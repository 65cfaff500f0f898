/*
 * Runs a browser session's connections and keeps the registry of its objects. Connect lets the
 * handler log in, finds or creates the system for the host, makes it current and has the handler
 * fill its tree under the model lock; Disconnect undoes the tree but leaves the system listed.
 * Systems and credentials are looked up before they are created, so repeated connections share
 * them. The manager's own life is governed by a count of holders, which Release lowers.
 */
#include "kest-manager.h"

#include <cstring>

#include "app-links.h"
#include "authentication.h"
#include "controller.h"
#include "debug-stream.h"
#include "kest-handler.h"
#include "kest-system.h"
#include "model-lists.h"
#include "text-field.h"

namespace {

// The connection trace names host, user, port and result, never the
// password.
void TraceConnect(const char* host, const char* user, unsigned long port) {
  DebugStream_C* debug = KestAppLinks_C::Debug_P();
  if (debug == nullptr) return;
  debug->printf(KestAppLinks_C::kTraceType, "KestManager_C::Connect(): host %s, user %s", host != nullptr ? host : "",
                user != nullptr ? user : "");
  debug->printf(KestAppLinks_C::kTraceType, "KestManager_C::Connect(): port %d%s", static_cast<int>(port), "");
}

void TraceResult(int result) {
  DebugStream_C* debug = KestAppLinks_C::Debug_P();
  if (debug != nullptr) debug->printf(KestAppLinks_C::kTraceType, "KestManager_C::Connect(): result %d%s", result, "");
}

}  // namespace

KestManager_C::~KestManager_C() {
  // Must come first, as closing the connection needs both the handler and the current system.
  Disconnect();
  delete handler_P;
  handler_P = nullptr;
  // This list only borrows its systems, so it is emptied before they are deleted. The object
  // registry goes last, so that it still stands while systems and groups, themselves managed
  // objects, are destroyed.
  recentSystems.RemoveAll();
  KestDeleteAll(systems);
  KestDeleteAll(authentications);
  KestDeleteAll(groups);
  objects.RemoveAll();
}

// fetch_sub returns the count before the subtraction. With an owner and one job the count is 2:
// the first to let go reads 2 and leaves the manager alone, the second reads 1 and deletes it.
void KestManager_C::Release(KestManager_C* manager) {
  // The last to let go sees every change the others made before theirs.
  if (manager != nullptr && manager->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete manager;
}

void KestManager_C::ReleaseJob(KestManager_C* manager) {
  if (manager == nullptr) return;
  // The job count has to drop before Release, which may delete the manager. The release order
  // pairs with the acquire load in IsHeldByJob, so whoever reads zero also sees what the job
  // wrote.
  manager->jobs.fetch_sub(1, std::memory_order_release);
  Release(manager);
}

void KestManager_C::Attach(KestHandler_C* handler) {
  // Attaching the same handler again must not delete it; attaching null deletes the old one and
  // leaves none.
  if (handler_P != nullptr && handler_P != handler) delete handler_P;
  handler_P = handler;
  if (handler_P != nullptr) handler_P->manager_P = this;
}

int KestManager_C::Connect(const char* host, const char* user, const char* password, unsigned long port,
                           KEST_TRANSPORT_MODE transport, KEST_ACCESS_MODE access) {
  if (port == 0) port = defaultPort;
  if (transport == KEST_TRANSPORT_DEFAULT) transport = defaultTransport;
  if (access == KEST_ACCESS_DEFAULT) access = defaultAccess;
  // Tested before the old connection is closed, so this failure leaves the current system as it
  // was.
  if (handler_P == nullptr) return KEST_CONNECT_NO_HANDLER;
  // The old connection goes before the new one is tried, so a refused log-in leaves the session
  // with no current system.
  if (current_P != nullptr) Disconnect();

  TraceConnect(host, user, port);
  // access is passed by reference: asking for full access may come back as read-only, and the
  // value stored in the system below is the one granted.
  const uint32_t connected =
      handler_P->Connect(host, user, password, access, static_cast<uint32_t>(port), transport);
  if (connected != KEST_HANDLER_OK) {
    TraceResult(static_cast<int>(connected));
    return static_cast<int>(connected);
  }

  // Reached only after a successful log-in, so a host that refused is not added to the systems. A
  // known host gets its existing object back, with credentials, port and access overwritten.
  KestSystem_C* system = NewSystem(host);
  system->SetAuthentication(NewAuth(user, password));
  system->SetPort(static_cast<uint32_t>(port));
  system->SetAccessMode(access);
  // Set before Populate, because Disconnect works on current_P and has to clear up a half-built
  // tree if the build fails.
  current_P = system;
  makeMostRecent(system);

  uint32_t built;
  {
    // The inner block ends the lock before the failure path calls Disconnect, which takes the same
    // lock itself.
    MutexGrabber_C lock(system->ModelLock());
    built = handler_P->Populate(system);
  }
  int result = KEST_CONNECT_OK;
  if (built != KEST_HANDLER_OK) {
    result = KEST_CONNECT_NO_CONFIG;
    Disconnect();
  } else {
    // The tree is fresh: the next UpdateConfig need not synchronise it.
    system->SetSkipUpdate();
  }
  TraceResult(result);
  return result;
}

void KestManager_C::makeMostRecent(KestSystem_C* system) {
  // Moves a known system to the front instead of listing it twice. From A B C D E, connecting to C
  // gives C A B D E, and a new F then gives F C A B D; E leaves this list but stays in systems.
  long at = KestIndexOf(recentSystems, system);
  if (at >= 0) recentSystems.Remove(at);
  recentSystems.InsertFront(system);
  while (recentSystems.NumEntries() > kRecentSystems) recentSystems.RemoveBack();
}

void KestManager_C::Disconnect() {
  if (handler_P != nullptr && current_P != nullptr) {
    // The handler closes the connection while the tree still exists, and the lock covers both
    // steps so that no other holder of it sees the tree half deleted.
    MutexGrabber_C lock(current_P->ModelLock());
    handler_P->Disconnect(current_P);
    current_P->DeleteConfig();
  }
  current_P = nullptr;
}

KestManagedObject_C* KestManager_C::GetObject(unsigned long objectId) const {
  for (long i = 0; i < static_cast<long>(objects.NumEntries()); ++i) {
    if (objects[i]->ObjectId() == objectId) return objects[i];
  }
  return nullptr;
}

KestController_C* KestManager_C::GetController(unsigned long objectId) const {
  KestManagedObject_C* object = GetObject(objectId);
  // The cast below checks nothing, so the type has to be tested first; the id may belong to any
  // kind of object.
  if (object == nullptr || object->ObjectType() != KEST_OBJ_CONTROLLER) return nullptr;
  return static_cast<KestController_C*>(object);
}

uint32_t KestManager_C::Register(KestManagedObject_C* object) {
  objects.InsertBack(object);
  // Counting up before returning makes 1 the first id. Remove does not give ids back.
  return ++objectIdCounter;
}

void KestManager_C::Remove(KestManagedObject_C* object) {
  long at = KestIndexOf(objects, object);
  if (at >= 0) objects.Remove(at);
}

// Makes a new group on each call, even for a name already in use, unlike NewSystem.
KestSysGroup_C* KestManager_C::NewGroup(const char* name) {
  auto* group = new KestSysGroup_C(this, name);
  groups.InsertBack(group);
  return group;
}

KestSystem_C* KestManager_C::FindSystem(const char* name) const {
  if (name == nullptr) name = "";
  for (long i = 0; i < static_cast<long>(systems.NumEntries()); ++i) {
    if (std::strcmp(systems[i]->Name_P(), name) == 0) return systems[i];
  }
  return nullptr;
}

KestSystem_C* KestManager_C::NewSystem(const char* name) {
  KestSystem_C* system = FindSystem(name);
  if (system != nullptr) return system;
  system = new KestSystem_C(this, name);
  systems.InsertBack(system);
  return system;
}

KestAuthentication_C* KestManager_C::FindAuth(const char* user, const char* password) const {
  for (long i = 0; i < static_cast<long>(authentications.NumEntries()); ++i) {
    if (authentications[i]->Matches(user, password)) return authentications[i];
  }
  return nullptr;
}

KestAuthentication_C* KestManager_C::NewAuth(const char* user, const char* password) {
  KestAuthentication_C* auth = FindAuth(user, password);
  if (auth != nullptr) return auth;
  auth = new KestAuthentication_C(user, password);
  authentications.InsertBack(auth);
  return auth;
}

KestSysGroup_C::KestSysGroup_C(KestManager_C* manager, const char* name)
    : KestManagedObject_C(manager, KEST_OBJ_SYSGROUP) {
  // The parameter hides the member of the same name, hence this->.
  KestCopyText(this->name, name);
}

// Links group and system in both directions. Each side is checked by itself, so a repeated call
// adds nothing; the group only borrows the system, which the manager deletes.
KestSystem_C* KestSysGroup_C::NewSystem(const char* name) {
  KestSystem_C* system = Manager_P()->NewSystem(name);
  if (KestIndexOf(systems, system) < 0) systems.InsertBack(system);
  if (KestIndexOf(system->Groups(), static_cast<KestSysGroup_C*>(this)) < 0) system->Groups().InsertBack(this);
  return system;
}
