// The component and connection lists and the single-record queries.
#include <cstdio>
#include <cstring>
#include <new>

#include "kest-debug.h"
#include "tvm-connection.h"

namespace {

// A query carries the configuration stamp inside the record it is to fill, so the stamp must be in
// place before each call.
constexpr size_t kStampAt = 6;  // in a component record

// The place after the last node of a list.
template <typename NODE>
NODE** tailOf(NODE** head) {
  while (*head != nullptr) head = &(*head)->next;
  // This is the address of the null link itself, or head when the list is empty, so callers append
  // through it without a special case for the first node.
  return head;
}

}  // namespace

// Appends the service's components of one side to that side's list, one node per call, until the
// service reports the end. On a failure it returns false, and the nodes linked so far stay in the
// list until DestroyTorvnTables frees them.
bool TVMConnection::loadComponents(bool physical, const uint32_t* stamp) {
  const char* name = physical ? "tvmGetNextPhysicalComponent" : "tvmGetNextLogicalComponent";
  _component_list** head = physical ? &m_physCompList : &m_logCompList;
  // A reference, so the member itself goes up with each linked node. It is not reset here; the Get
  // methods set it to zero first.
  uint32_t& count = physical ? m_physLoadCount : m_logLoadCount;
  _component_list** tail = tailOf(head);
  uint32_t cursor = 0;
  for (;;) {
    // The nothrow form returns null when memory runs out; plain new would throw and the check
    // below would never see it.
    _component_list* node = new (std::nothrow) _component_list;
    if (node == nullptr) {
      odebug << (physical ? "Malloc failure while loading physical component tables"
                          : "Malloc failure while loading logical component tables")
             << std::endl;
      // No service call has failed here, so the status is set by hand for callers that report
      // m_lastStatus.
      m_lastStatus = kTvmAllocation;
      return false;
    }
    node->next = nullptr;
    std::memset(node->record, 0, sizeof node->record);
    // Set again for each node because the call receives its address and may change it.
    uint32_t size = kTvmComponentBytes;
    std::memcpy(node->record + kStampAt, stamp, 4);
    DbgTvmIn(name);
    m_lastStatus = physical ? tvmGetNextPhysicalComponent(m_socket, kTvmService, &cursor, node->record, &size)
                            : tvmGetNextLogicalComponent(m_socket, kTvmService, &cursor, node->record, &size);
    const uint32_t status = static_cast<uint32_t>(m_lastStatus);
    DbgTvmOutRc(name, status);
    // Logical queries have a second status that means the end. From a physical query the same
    // status is treated as a failure.
    if (status == kTvmNoMoreObjects || (!physical && status == kTvmNoMoreLogical)) {
      // The node was allocated before the end was known. It is linked only after a successful
      // call, so it can be deleted without touching the list.
      delete node;
      return true;
    }
    if (status != kTvmOk) {
      delete node;
      odebug << (physical ? "Torvane interface failure while loading physical component tables: "
                          : "Torvane interface failure while loading logical component tables: ")
             << Hex(status) << std::endl;
      Outcome(status);
      return false;
    }
    // Stores the cursor as the call left it, next to the record it came with.
    node->index = cursor;
    *tail = node;
    tail = &node->next;
    ++count;
  }
}

// Works like loadComponents, but the stamp goes at the start of the record, no size is passed,
// nothing is counted and both sides share one end status.
bool TVMConnection::loadConnections(bool physical, const uint32_t* stamp) {
  const char* name = physical ? "tvmGetNextPhysicalConnection" : "tvmGetNextLogicalConnection";
  _connection_list** tail = tailOf(physical ? &m_physConnList : &m_logConnList);
  uint32_t cursor = 0;
  for (;;) {
    _connection_list* node = new (std::nothrow) _connection_list;
    if (node == nullptr) {
      // The connection loads report to standard output, without a line end.
      std::printf(physical ? "Malloc failure while loading physical connection tables"
                           : "Malloc failure while loading logical connection tables");
      return false;
    }
    node->next = nullptr;
    std::memset(node->record, 0, sizeof node->record);
    std::memcpy(node->record, stamp, 4);
    DbgTvmIn(name);
    m_lastStatus = physical ? tvmGetNextPhysicalConnection(m_socket, kTvmService, &cursor, node->record)
                            : tvmGetNextLogicalConnection(m_socket, kTvmService, &cursor, node->record);
    const uint32_t status = static_cast<uint32_t>(m_lastStatus);
    DbgTvmOutRc(name, status);
    if (status == kTvmNoMoreObjects) {
      delete node;
      return true;
    }
    if (status != kTvmOk) {
      delete node;
      odebug << (physical ? "Torvane interface failure while loading physical connection tables: "
                          : "Torvane interface failure while loading logical connection tables: ")
             << Hex(status) << std::endl;
      Outcome(status);
      return false;
    }
    node->index = cursor;
    *tail = node;
    // Moves on to the new node's null link, so the next append needs no walk through the list.
    tail = &node->next;
  }
}

bool TVMConnection::LoadPhysComp(const uint32_t* stamp) {
  odebug << "Enter LoadPhysComp()" << std::endl;
  return loadComponents(true, stamp);
}

bool TVMConnection::LoadLogComp(const uint32_t* stamp) { return loadComponents(false, stamp); }
bool TVMConnection::LoadPhyConn(const uint32_t* stamp) { return loadConnections(true, stamp); }
bool TVMConnection::LoadLogConn(const uint32_t* stamp) { return loadConnections(false, stamp); }

bool TVMConnection::GetPhysicalComponents() {
  odebug << "Enter GetPhysicalComponents()" << std::endl;
  m_physLoadCount = 0;
  // This frees the physical connections along with the components, so connections must be loaded
  // after this method, not before it.
  DestroyTorvnTables(PHYSICAL);
  if (!LoadPhysComp(&m_timestamp.stamp)) return false;
  odebug << "Success GetPhysicalComponent!  count: " << m_physLoadCount << std::endl;
  return true;
}

bool TVMConnection::GetLogicalComponents() {
  odebug << "GetlogicalComponents()" << std::endl;
  m_logLoadCount = 0;
  // Empties the logical connections too, so GetLogicalConnections has to come afterwards.
  DestroyTorvnTables(LOGICAL);
  if (LoadLogComp(&m_timestamp.stamp)) return true;
  odebug << "Error LoadLogComp " << Hex(static_cast<uint32_t>(m_lastStatus)) << std::endl;
  return false;
}

bool TVMConnection::GetPhysicalConnections() {
  odebug << "Get Physical Connections: " << std::endl;
  // Appends without clearing. GetPhysicalComponents is what empties this list; a second call
  // without it in between would add the same connections again.
  if (LoadPhyConn(&m_timestamp.stamp)) return true;
  odebug << "Error GetPhyConnections(): " << Hex(static_cast<uint32_t>(m_lastStatus)) << std::endl;
  return false;
}

bool TVMConnection::GetLogicalConnections() {
  odebug << "Logical Connections: " << std::endl;
  // Appends as well, and relies on GetLogicalComponents having emptied the list.
  if (LoadLogConn(&m_timestamp.stamp)) return true;
  odebug << "Error GetLogicalConnections(): " << Hex(static_cast<uint32_t>(m_lastStatus)) << std::endl;
  return false;
}

// Reads one component into m_physRecord or m_logRecord, where the caller finds it. The next query
// for the same side overwrites it.
bool TVMConnection::singleRecord(bool physical, uint32_t id) {
  uint8_t* record = physical ? m_physRecord : m_logRecord;
  uint32_t size = kTvmComponentBytes;
  // Only the stamp is renewed; the rest of the record still holds the previous answer when the
  // call is made.
  std::memcpy(record + kStampAt, &m_timestamp.stamp, 4);
  return traced(physical ? "tvmGetPhysicalComponent" : "tvmGetLogicalComponent", [&] {
    return physical ? tvmGetPhysicalComponent(m_socket, kTvmService, id, record, &size)
                    : tvmGetLogicalComponent(m_socket, kTvmService, id, record, &size);
  });
}

bool TVMConnection::GetDevInfo(uint32_t id) { return singleRecord(true, id); }
bool TVMConnection::GetLogInfo(uint32_t id) { return singleRecord(false, id); }

void TVMConnection::destroy_component_list(_component_list** head) {
  for (_component_list* n = *head; n != nullptr;) {
    // The link must be read before the node is deleted.
    _component_list* next = n->next;
    delete n;
    n = next;
  }
  *head = nullptr;
}

void TVMConnection::destroy_connection_list(_connection_list** head) {
  for (_connection_list* n = *head; n != nullptr;) {
    _connection_list* next = n->next;
    delete n;
    n = next;
  }
  *head = nullptr;
}

// Frees the components and connections of one side or of both. The load counts are not touched;
// the Get methods reset those themselves.
void TVMConnection::DestroyTorvnTables(TableType which) {
  if (which == PHYSICAL || which == BOTH) {
    destroy_component_list(&m_physCompList);
    destroy_connection_list(&m_physConnList);
    // The cursors are cleared with the lists so that neither is left pointing at a deleted node.
    m_physCompCursor = nullptr;
    m_physConnCursor = nullptr;
  }
  if (which == LOGICAL || which == BOTH) {
    destroy_component_list(&m_logCompList);
    destroy_connection_list(&m_logConnList);
    m_logCompCursor = nullptr;
    m_logConnCursor = nullptr;
  }
}
