// Kick network: the forward pass, the two weight files and the dump.
#include "neural/network.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "neural/support.h"

namespace {

// The accented letters are single bytes in Latin-1, not UTF-8. A hex escape takes in all hex
// digits that follow, so a letter from a to f right after one would have to go into a separate
// literal.
const char* const Load1 = "laddar n\xe4tverket1\n";
const char* const Load2 = "laddar n\xe4tverket2\n";
const char* const Opened1 = "\xf6ppnat fil1 f\xf6r l\xe4ssning\n";
const char* const Opened2 = "\xf6ppnat fil2 f\xf6r l\xe4ssning\n";

// First and last index of the two weight blocks, both inclusive: 45 × 30 = 1350 weights from the
// inputs and 31 × 14 = 434 from the hidden layer. The signals lie around them: inputs 0 to 44,
// hidden 1395 to 1425 and outputs 1860 to 1873, with the bias first among the inputs and the
// hidden signals.
constexpr int W1First = 45, W1Last = 1394, W2First = 1426, W2Last = 1859;

struct NetworkTest : testing::Test {
  ScratchDir dir;
  std::string file1 = dir / "KickNeural1";
  std::string file2 = dir / "KickNeural2";
  // Points into the global network. The tests reset it by assigning Neural{} to the same object,
  // so the pointer stays usable afterwards.
  double* net = neural.KickNeural;

  void SetUp() override { neural = Neural{}; }

  // Both ends are inclusive. A range from W1First to W2Last also overwrites the hidden signals
  // between the two weight blocks.
  void fill(int first, int last, double value) {
    for (int n = first; n <= last; n++) net[n] = value;
  }
  Console load() {
    return consoleof([&] { loadneural(net, file1.c_str(), file2.c_str()); });
  }
  Console save() {
    return consoleof([&] { saveneural(net, file1.c_str(), file2.c_str()); });
  }
};

std::string lines(int count, const char* line) {
  std::string text;
  for (int n = 0; n < count; n++) text += line;
  return text;
}

// Written out separately from the network so that the expected values do not come from the code
// under test. For a sum of 0 it gives 0.5.
double logistic(double s) { return 1.0 / (1.0 + std::exp(-s)); }

// With zero weights each sum is 0 whatever the inputs are, so all outputs are 0.5. The wrong
// values put in the two bias places must be replaced by 1.0 in the pass itself, as callers do not
// have to set them.
TEST_F(NetworkTest, AllZeroWeightsGiveOneHalfEverywhereAndTheBiasSignalsAreSet) {
  net[0] = 5.0;
  net[1395] = -3.0;
  for (int i = 1; i <= 44; i += 3) net[i] = 1.0;
  propargate(net);
  EXPECT_EQ(net[0], 1.0);
  EXPECT_EQ(net[1395], 1.0);
  for (int i = 1396; i <= 1425; i++) EXPECT_EQ(net[i], 0.5) << i;
  for (int k = 1860; k <= 1873; k++) EXPECT_EQ(net[k], 0.5) << k;
}

// A weight's index is the block start plus source × row length plus target - 1, with rows of 30
// and then 14. The sum for h2 is 0.5 × 1 - 1.5 × 1 = -1.0, as x8 is 0, and that of output 14 is
// -0.25 + 2.0 × h2. The neighbours h1 and output 13 have zero weights and stay at 0.5, which would
// reveal an index off by one.
TEST_F(NetworkTest, ForwardPassWeighsEachSignalByItsRowOfTheLayout) {
  net[7] = 1.0;                     // x7
  net[45 + 30 * 0 + 1] = 0.5;       // W1[0][2], the bias weight of h2
  net[45 + 30 * 7 + 1] = -1.5;      // W1[7][2]
  net[45 + 30 * 8 + 1] = 9.0;       // W1[8][2], but x8 is 0
  net[1426 + 14 * 0 + 13] = -0.25;  // W2[0][14]
  net[1426 + 14 * 2 + 13] = 2.0;    // W2[2][14]
  propargate(net);
  const double h2 = logistic(-1.0);
  EXPECT_DOUBLE_EQ(net[1395 + 2], h2);
  EXPECT_EQ(net[1395 + 1], 0.5);
  EXPECT_DOUBLE_EQ(net[1859 + 14], logistic(-0.25 + 2.0 * h2));
  EXPECT_EQ(net[1859 + 13], 0.5);
}

TEST_F(NetworkTest, SaveWritesOneWeightPerLineInFileOrder) {
  net[W1First] = -1.25;
  net[W1First + 1] = 0.1;
  net[W1Last] = 12345.678901234;
  net[W2First] = 0.0000004;
  net[W2Last] = -0.0000004;
  Console console = save();
  EXPECT_EQ(console.out, "skriver fil1\nskriver fil2\n");
  EXPECT_EQ(console.err, "");
  // 2 + 1347 + 1 = 1350 lines. Six decimals are kept, so smaller parts are lost on saving,
  // although a tiny negative weight keeps its sign as -0.000000.
  EXPECT_EQ(readfile(file1), "-1.250000 \n0.100000 \n" + lines(1347, "0.000000 \n") + "12345.678901 \n");
  EXPECT_EQ(readfile(file2), "0.000000 \n" + lines(432, "0.000000 \n") + "-0.000000 \n");
  // Nothing but the two files is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
}

TEST_F(NetworkTest, LoadReadsEachWeightAsSinglePrecision) {
  net[W1First] = -1.25;
  net[W1First + 1] = 0.1;
  net[W1Last] = 12345.678901234;
  net[W2Last] = 0.0000004;
  save();
  // Clearing the network in between makes sure that the values checked below come from the files.
  neural = Neural{};
  Console console = load();
  EXPECT_EQ(console.out, std::string(Load1) + Opened1 + Load2 + Opened2);
  EXPECT_EQ(console.err, "");
  EXPECT_EQ(net[W1First], -1.25);
  // The text 0.100000 is read as a float and then widened, so the loaded weight is not the double
  // 0.1.
  EXPECT_EQ(net[W1First + 1], double(0.1f));
  EXPECT_EQ(net[W1Last], double(12345.678901f));
  EXPECT_EQ(net[W2Last], 0.0);
}

TEST_F(NetworkTest, SaveAndLoadKeepTheOutputsUpToTheRoundingOfTheWeights) {
  // The fixed seed makes the weights and inputs the same in each run.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> weight(-2.0, 2.0);
  for (int n = W1First; n <= W1Last; n++) net[n] = weight(random);
  for (int n = W2First; n <= W2Last; n++) net[n] = weight(random);
  std::vector<double> weights(net, net + NeuralSize);
  for (int i = 1; i <= 44; i++) net[i] = (random() & 1) ? 1.0 : 0.0;
  propargate(net);
  std::vector<double> before(net, net + NeuralSize);

  save();
  neural = Neural{};
  load();
  for (int n = W1First; n <= W2Last; n++) {
    // Skips the hidden signals between the two blocks, which are not saved.
    if (n > W1Last && n < W2First) continue;
    char text[32];
    std::snprintf(text, sizeof text, "%f", weights[n]);
    // Repeats the way through the file, six decimals and then single precision, so the comparison
    // can be exact.
    EXPECT_EQ(net[n], double(std::strtof(text, nullptr))) << n;
  }
  // The files hold weights alone, so the inputs cleared by the reset have to be put back before
  // the second pass.
  for (int i = 1; i <= 44; i++) net[i] = before[i];
  propargate(net);
  for (int k = 1860; k <= 1873; k++) EXPECT_NEAR(net[k], before[k], 1e-5) << k;
}

TEST_F(NetworkTest, MissingFirstFileLeavesTheHiddenLayerAsItWas) {
  // 7.0 marks weights that the load did not touch. The two files are loaded independently, so the
  // missing first one does not keep the second from being read.
  fill(W1First, W2Last, 7.0);
  writefile(file2, lines(434, "0.500000 \n"));
  Console console = load();
  EXPECT_EQ(console.out, std::string(Load1) + Load2 + Opened2);
  EXPECT_EQ(console.err, "");  // a first game has no weight files yet
  for (int n = W1First; n <= W1Last; n++) ASSERT_EQ(net[n], 7.0) << n;
  for (int n = W2First; n <= W2Last; n++) ASSERT_EQ(net[n], 0.5) << n;
}

TEST_F(NetworkTest, ShortSecondFileGivesTheLastWeightTheNumberReadLast) {
  std::string text;
  char line[32];
  // The comma expression first writes the number into line and then yields line, which is
  // appended.
  for (int n = 0; n < 433; n++) text += (std::snprintf(line, sizeof line, "%f \n", n * 0.001), line);
  writefile(file2, text);
  Console console = load();
  EXPECT_EQ(net[W2First + 432], double(0.432f));
  EXPECT_EQ(net[W2Last], double(0.432f));
  EXPECT_NE(console.err.find("KickNeural2: 1 of 434 lines missing"), std::string::npos) << console.err;
}

// Damaged hidden-layer files: what each weight gets and what is said about it.
struct Damaged {
  const char* name;
  std::string text;
  bool opened;
  std::vector<std::pair<int, double>> weights;  // index and value after loading
  const char* complaint;
};

// A line without a usable number takes the number read last, or 0.0 if there was none yet, and
// lines missing at the end are filled the same way. In the garbage case abc gives 0.0, then 2.5 is
// read, and the blank line, xyz and the remaining weights repeat 2.5. Text after a leading number
// is ignored, so 12abc gives 12.
TEST_F(NetworkTest, DamagedFilesAreReadByTheLineRulesAndReported) {
  // Cut into pieces of 29 characters this still yields over 34000 lines, more than the 1350
  // wanted. A piece is a number of about 1.1e28, too large to be used, so the weights of the huge
  // line become 0.0. In the long line case the cut falls after 3. and 27 zeros, and the remaining
  // 17 counts as the next line.
  const std::string million(1000000, '1');
  const Damaged cases[] = {
      {"empty", "", true, {{W1First, 0.0}, {W1Last, 0.0}}, "1350 of 1350 lines missing"},
      {"garbage",
       "abc\n2.5 \n\nxyz\n",
       true,
       {{W1First, 0.0}, {W1First + 1, 2.5}, {W1First + 3, 2.5}, {W1Last, 2.5}},
       "3 lines without a usable number"},
      {"trailing word", "12abc \n-3 x y\n", true, {{W1First, 12.0}, {W1First + 1, -3.0}}, "1348 of 1350"},
      {"not finite or too large",
       "1.5 \nnan \ninf \n-inf \n1e30 \n",
       true,
       {{W1First, 1.5}, {W1First + 4, 1.5}, {W1Last, 1.5}},
       "4 lines without a usable number"},
      {"long line",
       "3." + std::string(27, '0') + "17 \n",
       true,
       {{W1First, 3.0}, {W1First + 1, 17.0}},
       "1 lines cut at 29 characters"},
      {"far too long",
       lines(1350, "1.000000 \n") + lines(100000, "9 \n") + million,
       true,
       {{W1First, 1.0}, {W1Last, 1.0}},
       "lines after the first 1350 ignored"},
      {"one huge line", million, true, {{W1First, 0.0}, {W1Last, 0.0}}, "1350 lines cut at 29 characters"},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.name);
    neural = Neural{};
    // A weight still at 7.0 afterwards would not have been written by the load.
    fill(W1First, W1Last, 7.0);
    writefile(file1, c.text);
    Console console = load();
    EXPECT_EQ(console.out, std::string(Load1) + Opened1 + Load2);
    for (auto [index, value] : c.weights) EXPECT_EQ(net[index], value) << index;
    EXPECT_NE(console.err.find(std::string("KickNeural1: ") + c.complaint), std::string::npos) << console.err;
  }
}

// On Linux fopen can open a directory for reading and the error comes with the first read, so a
// successful open is not enough to tell. The weights stay as they were, as with a missing file,
// but here there is a complaint.
TEST_F(NetworkTest, DirectoryInPlaceOfAWeightFileIsNotRead) {
  fill(W1First, W1Last, 7.0);
  std::filesystem::create_directory(file1);
  Console console = load();
  EXPECT_EQ(console.out, std::string(Load1) + Load2);
  EXPECT_EQ(net[W1First], 7.0);
  EXPECT_NE(console.err.find("KickNeural1: cannot open for reading (Is a directory)"), std::string::npos)
      << console.err;
}

// The directory at the first path stops that file alone; the second is written in full. The entry
// count of 2 covers the directory and the second file, so a failed save leaves nothing else
// behind.
TEST_F(NetworkTest, FileThatCannotBeWrittenIsReportedAndTheOtherIsStillWritten) {
  std::filesystem::create_directory(file1);
  Console console = save();
  EXPECT_EQ(console.out, "skriver fil1\nskriver fil2\n");
  EXPECT_NE(console.err.find("KickNeural1: cannot write"), std::string::npos) << console.err;
  EXPECT_TRUE(std::filesystem::is_directory(file1));
  EXPECT_EQ(readfile(file2), lines(434, "0.000000 \n"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);

  file2 = dir / "missing/KickNeural2";
  console = save();
  EXPECT_NE(console.err.find("missing/KickNeural2: cannot write (No such file or directory)"), std::string::npos)
      << console.err;
}

// Agents of one team save into one directory at the same moment: whoever
// saved last, a reader always finds one whole layer of one agent.
TEST_F(NetworkTest, AgentsSavingAtTheSameMomentLeaveWholeFiles) {
  constexpr int Agents = 11, Saves = 40;
  std::vector<pid_t> children;
  for (int a = 1; a <= Agents; a++) {
    // The child gets its own copy of the network, so the agents share nothing but the directory.
    pid_t pid = fork();
    if (pid < 0) {
      ADD_FAILURE() << "fork failed";
      break;
    }
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      // The agent's number as the value of all its weights tells later whose layer a file holds,
      // and a mixture of two agents matches no number.
      fill(W1First, W2Last, a);
      for (int n = 0; n < Saves; n++) saveneural(net, file1.c_str(), file2.c_str());
      // Leaves without running destructors, so the shared scratch directory is cleaned up by the
      // parent alone, and the child does not go on with the other tests.
      _exit(0);
    }
    children.push_back(pid);
  }
  // Accepts a file when it equals the full layer of one agent. The two files are judged
  // separately, since they may come from different agents.
  auto whole = [](const std::string& text, int count) {
    for (int a = 1; a <= Agents; a++) {
      char line[32];
      std::snprintf(line, sizeof line, "%f \n", double(a));
      if (text == lines(count, line)) return true;
    }
    return false;
  };
  // Read on until every agent has ended, and once more after that.
  int checked = 0, torn = 0;
  for (std::vector<pid_t> running = children; !running.empty();) {
    // With WNOHANG waitpid returns 0 for a child still running and its id once it has ended.
    // Collecting the ended children before reading means that the last round reads after all of
    // them are done.
    std::erase_if(running, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == pid; });
    if (!std::filesystem::exists(file1) || !std::filesystem::exists(file2)) continue;  // not saved yet
    checked++;
    if (!whole(readfile(file1), 1350) || !whole(readfile(file2), 434)) torn++;
  }
  EXPECT_EQ(torn, 0) << "of " << checked << " reads";
  EXPECT_TRUE(whole(readfile(file1), 1350));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
}

std::vector<std::string> splitlines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

int numbers(const std::string& line) {
  std::istringstream in(line);
  int count = 0;
  for (std::string word; in >> word; count++) {
  }
  return count;
}

// The line count is 5 labels with a blank line each, 1 + 45 + 1 + 31 + 1 = 79 rows and 4 blank
// lines between the blocks: 10 + 79 + 4 = 93. The rows of W1 and W2 stand for the sources, bias
// included, and the columns for the targets.
TEST_F(NetworkTest, DumpShowsEveryBlockAfterItsLabel) {
  propargate(net);
  std::string out = consoleof([&] { printneural(net); }).out;
  std::vector<std::string> l = splitlines(out);
  struct Block {
    const char* label;
    int rows;
    int numbers;
  };
  const Block blocks[] = {
      {"Insignaler:", 1, 45}, {"W1:", 45, 30}, {"Hiddensignalerna:", 1, 31}, {"W2:", 31, 14}, {"Utsignaler:", 1, 14}};
  ASSERT_EQ(l.size(), 93u);
  size_t at = 0;
  for (const Block& b : blocks) {
    EXPECT_EQ(l[at++], b.label);
    EXPECT_EQ(l[at++], "");
    for (int row = 0; row < b.rows; row++) EXPECT_EQ(numbers(l[at++]), b.numbers) << b.label << " " << row;
    // The last block has no blank line after it.
    if (at < l.size()) {
      EXPECT_EQ(l[at++], "");
    }
  }
  EXPECT_EQ(at, l.size());
  // The bias signals come first; every value is followed by one blank.
  EXPECT_EQ(l[2].substr(0, 9), "1.000000 ");
  EXPECT_EQ(l[54].substr(0, 18), "1.000000 0.500000 ");
  EXPECT_EQ(out.substr(out.size() - 10), "0.500000 \n");
}

}  // namespace
