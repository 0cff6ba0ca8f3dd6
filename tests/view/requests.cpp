// The viewer's request handling without sockets: view::handle, the function
// the server's routes call, given plain request records against a simulated
// camera owned by view::Camera in this process.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "view.h"

namespace {

struct Viewer {
    view::Camera camera{config()};
    view::Site site = view::makeSite("127.0.0.1", 8080, false);
    static view::Camera::Config config() {
        view::Camera::Config c;
        c.paced = false;
        return c;
    }
    Viewer() { camera.start(); }
    ~Viewer() { camera.stop(); }
    view::Response get(const std::string &path, const std::string &host = "127.0.0.1:8080") {
        return view::handle(camera, site, {"GET", path, host, "", "", "", ""});
    }
    view::Response post(const std::string &path, const std::string &body, const std::string &origin = "") {
        return view::handle(camera, site,
                            {"POST", path, "127.0.0.1:8080", origin, site.token, "application/x-www-form-urlencoded", body});
    }
    nlohmann::json state() { return nlohmann::json::parse(get("/api/state").body); }
};

TEST(ViewRequests, TheSameChecksAndAnswersAsOverHttp) {
    Viewer v;
    for (int i = 0; i < 200 && !v.state()["capturing"].get<bool>(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(v.state()["capturing"].get<bool>());

    EXPECT_EQ(v.get("/").status, 200);
    EXPECT_NE(v.get("/").body.find(v.site.token), std::string::npos);
    EXPECT_EQ(v.get("/", "localhost:8080").status, 200);
    EXPECT_EQ(v.get("/", "evil.example:8080").status, 403);
    EXPECT_EQ(v.get("/nothing").status, 404);

    view::Response r = v.post("/api/control", "name=overlay&value=0");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(nlohmann::json::parse(r.body)["resultName"], "IX_OK");
    EXPECT_EQ(v.state()["settings"]["overlay"], 0);

    r = v.post("/api/control", "name=overlay&value=1", "http://evil.example");
    EXPECT_EQ(r.status, 403);
    r = v.post("/api/control", "name=zoom&value=0");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(nlohmann::json::parse(r.body)["error"], "zoom takes 1 to 16");
    EXPECT_EQ(v.post("/api/test/unplug", "").status, 404);  // without test hooks
    EXPECT_EQ(v.state()["settings"]["overlay"], 0);
}

}  // namespace
