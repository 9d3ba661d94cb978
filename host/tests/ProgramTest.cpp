/*
 * Runs the rova-host program as a user would, through a shell, and judges it by its exit status
 * and by what it printed. Each test builds a script out of text, run() feeds it in as standard
 * input and keeps the printed text in `output`, and the test then compares that text. Exit status
 * 0 stands for a script that went through, 1 for one that failed on the way, and 2 for a refused
 * command line. All runs of one test share a temporary directory, which is how a database outlives
 * a run.
 */
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "testing/Testing.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// A missing file and an empty one both give an empty string, so a comparison has to name the text
// that it expects.
std::string contentOf(const std::filesystem::path& file) {
  std::ostringstream content;
  content << std::ifstream(file).rdbuf();
  return content.str();
}

class Program : public testing::Test {
 protected:
  /// Returns the exit status, and leaves all that was printed in `output`.
  int run(const std::string& arguments, const std::string& input = "") {
    const std::string printed = directory.path() / "printed";
    // The order of the redirections matters: 2>&1 comes after >, so errors land in the same file
    // as the normal output.
    const std::string command = fmt::format("{} {} <{} >{} 2>&1", ROVA_HOST, arguments,
                                            directory.write("input", input), printed);
    const int status = std::system(command.c_str());
    output = contentOf(printed);
    // std::system returns a wait status, not an exit code. Anything but a normal exit becomes -1,
    // which equals none of the statuses that the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string peer(const std::string& via) {
    return fmt::format("set cliConfig/pathGroupConfig[g]/remoteViaConfig[{0}]/remoteEncap[{0}]\n",
                       via);
  }

  const std::string uplink =
      "set ipStatus/ipIntfStatus[Ethernet1]/activeAddrWithMask 10.0.1.2/24\n"
      "set cliConfig/pathGroupConfig[g]/localIntf[Ethernet1] (vrfName=default)\n";
  Testing::TempDir directory;
  std::string output;
};

TEST_F(Program, TellsTheStoryOfTheExample) {
  EXPECT_EQ(run("examples/branch.rova"), 0);
  EXPECT_EQ(output, contentOf("examples/branch.out"));
}

TEST_F(Program, SetsGetsAndDeletesByName) {
  EXPECT_EQ(run("-", R"(
      set cliConfig/pathGroupConfig[my group]/ipsecProfile "a # b"  # Only this is a comment.
      get cliConfig/pathGroupConfig[my group]/ipsecProfile
      del cliConfig/pathGroupConfig[my group]
      get cliConfig/pathGroupConfig)"),
            0);
  EXPECT_EQ(output, "\"a # b\"\n{}\n");
}

TEST_F(Program, NamesTheLineThatIsWrongAndGoesNoFurther) {
  for (const auto& [line, message] : std::vector<std::pair<std::string, std::string>>{
           {"launch", "no command 'launch'; there are set, del, get,"},
           {"set cliConfig/port 1", "no attribute 'port'; it has halvoPolicyConfig,"},
           {"set cliConfig/udpPort 65536", "not in 0 to 65535"},
           {"get cliConfig/udpPort 1", "expected the end"},
           {"del cliConfig", "is fixed"},
           {"paths now", "expected the end"},
           {"run -1", "backwards"},
           {"start", "running already"},
           {"show src=nowhere", "nowhere"}}) {
    EXPECT_EQ(run("-", "start\n\n" + line + "\nget cliConfig/udpPort\n"), 1) << line;
    EXPECT_THAT(output, testing::AllOf(StartsWith("-:3: "), HasSubstr(message)));
    // The last line would print the port; that 4793 is absent shows that the script ended at the
    // error.
    EXPECT_THAT(output, Not(HasSubstr("4793")));
  }
}

TEST_F(Program, LaysAFaultOnASharedTableAndTakesItOff) {
  const std::string sessions = "pomoSessStateStatus/sessionState";
  const std::string filled = fmt::format(
      "set {0}[(pathIndex=1)] (active=true)\nset {0}[(pathIndex=2)] (active=true)\n", sessions);
  // Entry 2 stays readable while entry 1 is damaged. Nothing reads entry 1 before the recovery,
  // hence "no reports of damage" between the two printed entries.
  EXPECT_EQ(run("-", filled + fmt::format("corrupt {0}[(pathIndex=1)]\nget {0}[(pathIndex=2)]\n"
                                          "recover pomoSessStateStatus\nget {0}[(pathIndex=1)]\n",
                                          sessions)),
            0);
  EXPECT_EQ(output,
            "{\"key\":{\"vrfId\":0,\"pathIndex\":2,\"trafficClass\":0},\"active\":true,"
            "\"lastActiveTime\":0}\nno reports of damage\n"
            "{\"key\":{\"vrfId\":0,\"pathIndex\":1,\"trafficClass\":0},\"active\":true,"
            "\"lastActiveTime\":0}\n");

  for (const auto& [lines, message] : std::vector<std::pair<std::string, std::string>>{
           {"corrupt pomoSessStateStatus\nget " + sessions,
            "-:4: PomoTessel::PomoSessStateStatus: "
            "the table is damaged"},
           {"corrupt " + sessions + "[(pathIndex=1)]\nget " + sessions + "[(pathIndex=1)]",
            "-:4: PomoTessel::PomoSessStateStatus: the entry"},
           {"corrupt cliConfig", "-:3: cliConfig is no table in shared memory"},
           {"corrupt " + sessions, "-:3: " + sessions + " is neither an entity nor an entry"}}) {
    EXPECT_EQ(run("-", filled + lines + "\n"), 1) << lines;
    EXPECT_THAT(output, StartsWith(message));
  }
}

TEST_F(Program, ABadLineLosesNothingPersisted) {
  const std::string arguments = fmt::format("--db {}/rova.db -", directory.path().string());
  // The failing line comes after "run", when the first peer already has its index. The second run
  // opens the same database with another peer, which must get index 2.
  EXPECT_EQ(run(arguments, uplink + peer("192.0.2.9") + "start\nrun\noops\n"), 1);
  EXPECT_EQ(run(arguments, uplink + peer("192.0.2.1") + "start\nrun\npaths\n"), 0);
  EXPECT_THAT(output, HasSubstr("\n2      g"));  // Index 1 is kept for the first peer.
}

TEST_F(Program, ReportsADatabaseThatCannotBeWritten) {
  // /dev/null is no directory, so no database can be created below it.
  EXPECT_EQ(run("--db /dev/null/rova.db -", uplink + peer("192.0.2.1") + "start\nrun\n"), 1);
  EXPECT_THAT(output, HasSubstr("the database did not take all changes"));
}

TEST_F(Program, RefusesABadOptionWithItsUsage) {
  for (const char* arguments :
       {"", "no-such-script", "--fast -", "--max-path-index 100 -", "--max-path-index 8192 -",
        "--max-wan-id 70000 -", "--trace Nobody=8 -", "--trace RovaPathSm -", "--without bgp -"}) {
    EXPECT_EQ(run(arguments), 2) << arguments;
    EXPECT_THAT(output, HasSubstr("Usage: rova-host"));
  }
}

TEST_F(Program, OptionsReachTheLibrary) {
  directory.write("Ipsec.json", R"({"IpsecPat": false})");
  EXPECT_EQ(run(fmt::format("--max-path-index 2 --without hardware --trace RovaPathSm=8 "
                            "--toggles {} -",
                            directory.path().string()),
                uplink + peer("192.0.2.1") + peer("192.0.2.2") +
                    "set cliConfig/pathGroupConfig[g]/ipsecProfile p\n"
                    "start\nrun\npaths\nshow\ndump\nget ipsecPathConfigDir\n"),
            0);
  for (const char* expected :
       {"%VEXO_ROVA_PATH_LIMIT_EXCEEDED", "192.0.2.1    ARP pending  1500", "Allocated wanId 1",
        R"("idType":"none")", "rovaPeers", "RovaPathGroupDirSm \n"}) {
    EXPECT_THAT(output, HasSubstr(expected));
  }
}

}  // namespace
