// The server link's receive routine: the console commands, the datagrams it
// accepts (lower-cased, reply port followed) and those it drops or cuts.
#include "core/link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/role.h"
#include "frame/state.h"
#include "loop/mainloop.h"
#include "output/queue.h"
#include "support/udpsink.h"

namespace {

// Drives getfromserver over real descriptors: a pipe plays the console and a loopback UDP sink
// plays the server. SetUp clears the shared state, aims the link at the sink and learns the link's
// own port, so that tests can send datagrams to it. A test then types or sends input, calls the
// routine until it reports something, and looks at two texts: `buffer` with the input as received
// and serverlink.bufin with the lower-cased message. As the link, the world and the role are
// globals, TearDown must put back what a test changed.
class LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    resetstate();
    server = udpsink_open();
    udpsink_aimlink(server);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // The tests need the port the link's socket is bound to, so this can only follow the call that
    // aims the link.
    getsockname(serverlink.SockSer.socketfd, reinterpret_cast<sockaddr*>(&local), &len);
    agentaddr = local;
    ASSERT_EQ(pipe(console), 0);
    consolefile = fdopen(console[0], "r");
    FD_ZERO(&fds);
    FD_SET(console[0], &fds);
    FD_SET(serverlink.SockSer.socketfd, &fds);
    nfds = std::max(console[0], serverlink.SockSer.socketfd) + 1;
  }
  void TearDown() override {
    // The goalie test switches the global role; without this, later tests would run with its echo.
    role = FieldPlayerRole;
    // Closing the stream also closes console[0], so only the write end is left to close, unless a
    // test has set it to -1 after closing it.
    fclose(consolefile);
    if (console[1] >= 0) close(console[1]);
    // The descriptor must be closed before the reset below forgets it.
    close(serverlink.SockSer.socketfd);
    serverlink = ServerLink{};
    udpsink_close(server);
  }
  int call(bool slotdue = true) { return getfromserver(consolefile, &fds, console[0], nfds, buffer, slotdue); }
  void type(const std::string& text) { ASSERT_EQ(write(console[1], text.data(), text.size()), ssize_t(text.size())); }
  void sendfrom(int fd, const std::string& text) {
    ASSERT_EQ(sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&agentaddr), sizeof agentaddr),
              ssize_t(text.size()));
  }
  // Calls until something other than idle comes back, at most a second.
  int nextinput() {
    int code = 0;
    for (int i = 0; i < 1000 && code == 0; i++) code = call();
    return code;
  }
  UdpSink server;
  sockaddr_in agentaddr{};
  int console[2];
  FILE* consolefile = nullptr;
  fd_set fds;
  int nfds = 0;
  char buffer[TextSize] = "";
};

int lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

TEST_F(LinkTest, AcceptedDatagramIsLowerCasedAndItsPortFollowed) {
  UdpSink player = udpsink_open();  // the server answers from a new port
  // The appended '\0' travels as the last byte of the datagram.
  sendfrom(player.fd, std::string("(ERROR Illegal_Command_Form)") + '\0');
  EXPECT_EQ(nextinput(), 3);
  EXPECT_STREQ(serverlink.bufin, "(error illegal_command_form)");
  EXPECT_STREQ(buffer, "(ERROR Illegal_Command_Form)");
  EXPECT_EQ(serverlink.SockSer.serveraddr.sin_port, player.addr.sin_port);
  sendmess("(dash 100)");
  EXPECT_EQ(udpsink_drain(player), std::vector<std::string>{"(dash 100)"});
  EXPECT_TRUE(udpsink_drain(server).empty());
  udpsink_close(player);
}

TEST_F(LinkTest, DatagramFromAnotherAddressIsDropped) {
  int foreign = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in other{};
  // The port stays 0, so bind picks a free one; the sender differs from the server by its address,
  // not just by its port.
  other.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &other.sin_addr);
  ASSERT_EQ(bind(foreign, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
  const in_port_t before = serverlink.SockSer.serveraddr.sin_port;
  sendfrom(foreign, std::string("(init l 1 play_on)") + '\0');
  // A dropped datagram still counts as input and gives 3, so the drop shows only in the empty
  // bufin and the unchanged port.
  EXPECT_EQ(nextinput(), 3);
  EXPECT_STREQ(serverlink.bufin, "");
  EXPECT_EQ(serverlink.SockSer.serveraddr.sin_port, before);
  EXPECT_EQ(world.AgentNumber, 0);  // not dispatched: no init reply taken, no placement sent
  EXPECT_TRUE(udpsink_drain(server).empty());
  close(foreign);
}

TEST_F(LinkTest, OversizedDatagramKeepsWhatFits) {
  // The sizes lie just around the buffer limit and go up to 65507, the largest UDP payload over
  // IPv4.
  for (size_t size : {2046u, 2047u, 2048u, 4096u, 65507u}) {
    // The 18 is the 16 characters of the opening, the closing parenthesis and the end mark: size
    // 2046 takes 2028 X's.
    std::string text = "(HEAR 1 REFEREE " + std::string(size - 18, 'X') + ")";
    text += '\0';
    ASSERT_EQ(text.size(), size);
    sendfrom(server.fd, text);
    EXPECT_EQ(nextinput(), 3) << size;
    const size_t kept = std::min<size_t>(size, TextSize - 1);
    // Going through c_str() ends the expected text at the end mark when that byte was among those
    // kept.
    std::string lower = text.substr(0, kept).c_str();
    for (char& c : lower) c = char(tolower(c));
    EXPECT_EQ(std::string(serverlink.bufin), lower) << size;
  }
}

TEST_F(LinkTest, PlPrintsTheBallAndBothTeams) {
  world.Ball = BallInfo{12, 3.5f, -20, 0.1f, 2};
  world.TeamPlayer[0] = ObjectInfo{11, 1.25f, 7};
  world.OppPlayer[10] = ObjectInfo{9, 40, -180};
  type("pl\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(nextinput(), 3);
  std::string out = testing::internal::GetCapturedStdout();
  // One line for the ball and 11 for each team make 23.
  EXPECT_EQ(lines(out), 23);
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), "Ball turn:12 distance:3.500000 direction:-20\n");
  // Slot 0 prints as player 1, and a slot without a sighting since the reset shows turn -1.
  EXPECT_NE(out.find("\nTeamplayer 1 turn:11 distance:1.250000 direction:7\nTeamplayer 2 turn:-1"), std::string::npos);
  EXPECT_EQ(out.substr(out.rfind("Oppplayer")), "Oppplayer 11 turn:9 distance:40.000000 direction:-180\n");
}

TEST_F(LinkTest, ConsoleLinesMustMatchExactly) {
  // Five complete lines, each a near miss of "pl" by a blank, case, carriage return, missing
  // letter or emptiness, then a "pl" without its newline.
  type("pl \nPL\npl\r\n p\n\npl");
  testing::internal::CaptureStdout();
  for (int i = 0; i < 5; i++) EXPECT_EQ(nextinput(), 3);
  close(console[1]);
  console[1] = -1;
  for (int i = 0; i < 3; i++) call();  // end of file: the rest, without its newline, is no command
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LinkTest, ConsoleComesFirstThenTheSocket) {
  // The datagram is sent before the typing, yet both console lines are taken first; bufin stays
  // empty until the third input.
  sendfrom(server.fd, std::string("(Hear 3 Self x)") + '\0');
  type("pl\npl\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(nextinput(), 3);
  EXPECT_STREQ(serverlink.bufin, "");
  EXPECT_EQ(nextinput(), 3);
  EXPECT_STREQ(serverlink.bufin, "");
  EXPECT_EQ(lines(testing::internal::GetCapturedStdout()), 46);
  EXPECT_EQ(nextinput(), 3);
  EXPECT_STREQ(serverlink.bufin, "(hear 3 self x)");
}

TEST_F(LinkTest, LongConsoleLineIsReadInPieces) {
  type(std::string(3000, 'q') + "\npl\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(nextinput(), 3);
  EXPECT_EQ(std::string(buffer), std::string(TextSize - 1, 'q'));
  EXPECT_EQ(nextinput(), 3);
  // The second piece holds the remaining q's and the newline, so the "pl" after it starts a line
  // of its own and is still recognised.
  EXPECT_EQ(std::string(buffer), std::string(3000 - (TextSize - 1), 'q') + "\n");
  EXPECT_EQ(nextinput(), 3);
  EXPECT_EQ(lines(testing::internal::GetCapturedStdout()), 23);
}

TEST_F(LinkTest, AtEndOfFileTheConsoleIsNoLongerWatched) {
  close(console[1]);
  console[1] = -1;
  EXPECT_EQ(call(), 3);  // the end of file itself
  EXPECT_FALSE(serverlink.ConsoleOpen);
  // Now an idle link waits its millisecond instead of finding the console readable.
  for (int i = 0; i < 5; i++) EXPECT_EQ(call(), 0);
  sendfrom(server.fd, std::string("(Hear 4 Self y)") + '\0');
  EXPECT_EQ(nextinput(), 3);
  EXPECT_STREQ(serverlink.bufin, "(hear 4 self y)");
}

// With no send slot due there is no idle moment: the wait ends only with
// input, from the socket or from the console, however late it comes.
TEST_F(LinkTest, WithNoSlotDueTheWaitEndsOnlyWithInput) {
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    sendfrom(server.fd, std::string("(Hear 5 Self z)") + '\0');
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    type("pl\n");
  });
  testing::internal::CaptureStdout();
  // A single call instead of nextinput: an early idle return of 0 would fail here rather than be
  // retried.
  EXPECT_EQ(call(false), 3);
  EXPECT_STREQ(serverlink.bufin, "(hear 5 self z)");
  EXPECT_EQ(call(false), 3);
  EXPECT_EQ(std::string(buffer), "pl\n");
  // The thread must be joined before it goes out of scope, since destroying a joinable std::thread
  // ends the program.
  later.join();
  EXPECT_EQ(lines(testing::internal::GetCapturedStdout()), 23);
}

TEST_F(LinkTest, GoalieEchoesTheLatestInputAsReceived) {
  role = GoalieRole;
  sendfrom(server.fd, std::string("(SEE 7)") + '\0');
  testing::internal::CaptureStdout();
  nextinput();
  // The first echo comes before any text has been read and shows an empty one; this further call
  // lets the received text be echoed, with its capitals kept.
  call();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, 5), "gfs \n");
  EXPECT_NE(out.find("gfs (SEE 7)\n"), std::string::npos);
}

}  // namespace
