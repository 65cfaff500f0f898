// Engine replies: the snapshot refresh, the event-log poll and the
// pass-through's answer read what a broken or hostile engine answers. The input is a list of replies, each
// {u8 status (0 or not), u16 length, that many bytes}.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kyrrin_events.h"
#include "kyrrin_family.h"
#include "kyrrin_snapshot.h"
#include "qvr_engine_io.h"

namespace {

class FuzzEngine : public QVR_EngineIO_C {
 public:
  FuzzEngine(const uint8_t* data, size_t size) : QVR_EngineIO_C(1024, 1024), data_(data), size_(size) {}
  uint32_t Connect() override { return 0; }
  uint32_t Disconnect() override { return 0; }
  uint32_t SendBuffers(uint32_t, uint32_t, QvrTransferBuffer* reply, QvrTransferBuffer*) override {
    if (at_ + 3 > size_ || ++sent_ > 400) return 1;
    uint8_t status = data_[at_];
    size_t length = data_[at_ + 1] | (size_t{data_[at_ + 2]} << 8);
    at_ += 3;
    length = std::min(length, size_ - at_);
    reply->Clear();
    reply->Write(data_ + at_, static_cast<uint32_t>(length));  // cut to the buffer, as the transport does
    at_ += length;
    return status == 0 ? 0 : status;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  int sent_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine engine(data, size);
  QvrUseEngine(&engine);
  KyrrinResetAdapterNames();
  QvrEngineSnapshot snapshot;
  if (QvrSnapshotRefresh(snapshot) == 0 && !snapshot.adapters.empty()) {
    QvrLogReader* reader = nullptr;
    if (QvrLogReaderCreate(&reader) == 0) {
      KyrrinLogEventRecord record;
      for (int i = 0; i < 50 && QvrLogNextEvent(snapshot, 0, *reader, record) == 0; ++i) {
      }
      QvrLogReaderDelete(reader);
    }
  }
  engine.request();
  if (engine.Send(kQvrCmdPassThrough, 0) == 0) {
    uint8_t answer[kKyrrinPassThroughAnswerBytes];
    KyrrinReadPassThroughAnswer(engine.reply(), answer);
  }
  QvrUseEngine(nullptr);
  return 0;
}
