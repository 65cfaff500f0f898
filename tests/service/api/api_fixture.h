// A registered adapter context for API tests: a private root, a fresh
// handle table and catalog, and one context with its adapter mutex.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "os/qbos_trace.h"
#include "private_root.h"
#include "qbx_context.h"
#include "qbx_handles.h"
#include "qbx_msg_catalog.h"

namespace apitest {

class ContextFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    qbos_ResetTrace();
    QbxFreeAllHandles();
    QbxMsgCatalogFree();
    context_ = std::make_unique<QBXAPI_CONTEXT>();
    context_->adapterMutex = qbos_CreateMutex("KojWrapperMutexqbx0");
    context_->accessMode = QBX_ACC_READ_WRITE;
    context_->adapterListCount = 1;
    handle_ = QbxAddHandle(context_.get());
    context_->adapterList[0] = {handle_, 7, 0};
  }
  void TearDown() override {
    QbxRemoveHandle(handle_);
    context_.reset();
    QbxFreeAllHandles();
    qbos_ResetTrace();
  }

  testsupport::PrivateRoot root_;
  std::unique_ptr<QBXAPI_CONTEXT> context_;
  uint32_t handle_ = 0;
};

}  // namespace apitest
