#include "ipc_instance_record.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ipc_peers.h"
#include "ipc_records.h"
#include "stored_file.h"
#include "system_paths.h"

namespace {

constexpr mode_t kRecordMode = 0600;  // the service's user alone

std::string recordPath() { return syspath::resolve(kIpcInstanceRecordPath); }

// Ours: made by this user; key and change time as recorded.
bool madeAsRecorded(const ipc_perm& perm, const IpcRecordedObject& r) {
  return perm.cuid == geteuid() && perm.__key == r.key;
}

bool recordSegment(int id, IpcRecordedObject* out, uint32_t* creator) {
  shmid_ds ds{};
  if (shmctl(id, IPC_STAT, &ds) != 0) return false;
  *out = {id, ds.shm_perm.__key, static_cast<int64_t>(ds.shm_ctime)};
  *creator = static_cast<uint32_t>(ds.shm_cpid);
  return true;
}

bool recordQueue(int id, IpcRecordedObject* out) {
  msqid_ds ds{};
  if (msgctl(id, IPC_STAT, &ds) != 0) return false;
  *out = {id, ds.msg_perm.__key, static_cast<int64_t>(ds.msg_ctime)};
  return true;
}

bool recordSemaphore(int id, IpcRecordedObject* out) {
  semid_ds ds{};
  if (semctl(id, 0, IPC_STAT, &ds) != 0) return false;
  *out = {id, ds.sem_perm.__key, static_cast<int64_t>(ds.sem_ctime)};
  return true;
}

// The record as the service itself wrote it: a regular file of this user
// that nobody else may read or write, of the record's size and mark.
bool readRecord(IpcInstanceRecord* out) {
  const int fd = storedfile::open(recordPath(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st{};
  const bool ours = fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
                    st.st_size == static_cast<off_t>(sizeof *out);
  const bool read = ours && ::read(fd, out, sizeof *out) == static_cast<ssize_t>(sizeof *out);
  close(fd);
  return read && out->mark == kIpcInstanceRecordMark && out->version == kIpcInstanceRecordVersion;
}

// A new file each time (never one that something else put at the name),
// its mode set on the descriptor whatever the umask.
bool writeRecord(const IpcInstanceRecord& record) {
  const std::string path = recordPath();
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kRecordMode);
  if (fd < 0) return false;
  const bool ok = fchmod(fd, kRecordMode) == 0 &&
                  write(fd, &record, sizeof record) == static_cast<ssize_t>(sizeof record);
  close(fd);
  if (!ok) unlink(path.c_str());
  return ok;
}

// Each object is removed only while the system still shows the one that
// was recorded: made by this user with the recorded key, and unchanged
// since (a segment also by the recorded process, of the header's size). A
// semaphore's change time moves on every time the service frees it, so it
// can only be no older than the record.
void removeSegment(const IpcInstanceRecord& r) {
  shmid_ds ds{};
  if (shmctl(r.segment.id, IPC_STAT, &ds) != 0 || !madeAsRecorded(ds.shm_perm, r.segment)) return;
  if (ds.shm_ctime != r.segment.changed || static_cast<uint32_t>(ds.shm_cpid) != r.creatorPid ||
      ds.shm_segsz != sizeof(IpcSharedHeader)) {
    return;
  }
  shmctl(r.segment.id, IPC_RMID, nullptr);
}

void removeQueue(const IpcRecordedObject& q) {
  msqid_ds ds{};
  if (msgctl(q.id, IPC_STAT, &ds) != 0 || !madeAsRecorded(ds.msg_perm, q) || ds.msg_ctime != q.changed) return;
  msgctl(q.id, IPC_RMID, nullptr);
}

void removeSemaphore(const IpcRecordedObject& s) {
  semid_ds ds{};
  if (semctl(s.id, 0, IPC_STAT, &ds) != 0 || !madeAsRecorded(ds.sem_perm, s) || ds.sem_nsems != 1 ||
      ds.sem_ctime < s.changed) {
    return;
  }
  semctl(s.id, 0, IPC_RMID);
}

// The record this process wrote last, for the rewrite after a detach.
IpcInstanceRecord lastWritten{};

}  // namespace

bool IpcWriteInstanceRecord(const IpcInstanceObjects& objects, pid_t server) {
  IpcInstanceRecord r{};
  r.mark = kIpcInstanceRecordMark;
  r.version = kIpcInstanceRecordVersion;
  r.serverPid = static_cast<uint32_t>(server);
  if (!recordSegment(objects.shm, &r.segment, &r.creatorPid) || !recordSemaphore(objects.tableSem, &r.tableSem) ||
      !recordQueue(objects.queue, &r.queue) || !recordSemaphore(objects.requestSem, &r.requestSem)) {
    return false;
  }
  lastWritten = r;
  return writeRecord(r);
}

bool IpcRecordServingProcess(int shm, pid_t server) {
  if (lastWritten.mark != kIpcInstanceRecordMark || lastWritten.segment.id != shm) return false;
  lastWritten.serverPid = static_cast<uint32_t>(server);
  return writeRecord(lastWritten);
}

void IpcReclaimDeadInstance() {
  IpcInstanceRecord r{};
  if (!readRecord(&r)) return;
  // A process that serves the recorded segment still runs: nothing of it
  // is ours to remove.
  if (IpcProcessMapsSegment(r.serverPid, static_cast<uint32_t>(r.segment.id))) return;
  removeSemaphore(r.tableSem);
  removeQueue(r.queue);
  removeSemaphore(r.requestSem);
  removeSegment(r);
  unlink(recordPath().c_str());
}

void IpcRemoveInstanceRecord(int shm) {
  IpcInstanceRecord r{};
  if (readRecord(&r) && r.segment.id == shm) unlink(recordPath().c_str());
  if (lastWritten.segment.id == shm) lastWritten = IpcInstanceRecord{};
}
