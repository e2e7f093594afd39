#pragma once
// Every service test runs in a working folder of its own, whose settings file trusts the test
// CA, against a fresh stand-in service on 127.0.0.1.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "service/deployment.h"
#include "service/service_client.h"
#include "test_support/fake_program.h"
#include "test_support/log_recorder.h"
#include "webservice/stand_in_service.h"

namespace service_test {

// Made once per test program.
const webservice::TlsFiles& tls();
const webservice::RsaKeyPair& service_keys();

using CapturedOutput = test_support::LogRecorder;

size_t count_of(const std::string& text, const std::string& part);

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void write_setting(const std::string& section, const std::string& key, const std::string& value);
    ServiceDeployment deployment() const;
    // Made on first use, so that settings written before are seen by its constructor.
    ServiceClient& client();
    // Logs in as the stand-in's account "alice"; fails the test otherwise.
    void log_in();

    std::unique_ptr<webservice::StandInService> service;

private:
    std::unique_ptr<test_support::TempDir> work_dir_;
    std::string previous_dir_;
    std::unique_ptr<ServiceClient> client_;
};

}  // namespace service_test
