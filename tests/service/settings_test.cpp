/*
 * Checks that service URLs are built from a shared endpoint, and that environment variables
 * replace that endpoint only when the build's flag allows it. Both tests change the shared
 * endpoint, so the fixture copies it while being constructed and puts the copy back after each
 * test.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "build_config.h"
#include "service/service_settings.h"
#include "support/scoped_env.h"

using namespace quivex::service;

namespace {

class EndpointRestorer : public ::testing::Test {
protected:
    void TearDown() override { setServiceEndpoint(original_); }

    // Initialized before the test body runs. It has to be an object of its own, since the tests
    // overwrite the endpoint it was taken from.
    const ServiceEndpoint original_ = serviceEndpoint();
};

}  // namespace

using ServiceSettingsTest = EndpointRestorer;

TEST_F(ServiceSettingsTest, EndpointsFollowTheBaseUrl) {
    EXPECT_EQ(original_.baseUrl, quivex::build::kBaseUrl);
    EXPECT_EQ(original_.caFile, "");
    EXPECT_EQ(serviceUrl(kVersionPath), std::string(quivex::build::kBaseUrl) + "/downloads/version.json");

    setServiceEndpoint({"https://127.0.0.1:8443", "/tmp/ca.pem"});
    EXPECT_EQ(serviceUrl(kManifestPath), "https://127.0.0.1:8443/downloads/manifest.json");
    EXPECT_EQ(serviceUrl(kLauncherInfoPath), "https://127.0.0.1:8443/downloads/launcher/launcher.json");
    EXPECT_EQ(serviceUrl(kLauncherExecutablePath),
              "https://127.0.0.1:8443/downloads/launcher/Quivex-Launcher.exe");
    EXPECT_EQ(serviceEndpoint().caFile, "/tmp/ca.pem");
}

TEST_F(ServiceSettingsTest, EnvironmentCountsOnlyInDeveloperBuilds) {
    const quivex::testing::ScopedEnv baseUrl("QUIVEX_DEV_BASE_URL", "https://127.0.0.1:9443");
    const quivex::testing::ScopedEnv caFile("QUIVEX_DEV_CA_FILE", "/tmp/test-ca.pem");
    // Both variables must already be set here. The else branch below proves that set variables are
    // ignored, not merely absent.
    applyDeveloperOverrides();
    if (quivex::build::kDeveloperOverrides) {
        EXPECT_EQ(serviceEndpoint().baseUrl, "https://127.0.0.1:9443");
        EXPECT_EQ(serviceEndpoint().caFile, "/tmp/test-ca.pem");
    } else {
        EXPECT_EQ(serviceEndpoint().baseUrl, original_.baseUrl);
        EXPECT_EQ(serviceEndpoint().caFile, original_.caFile);
    }
}
