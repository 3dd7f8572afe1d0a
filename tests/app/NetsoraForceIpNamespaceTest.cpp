// Force IP with the real ARP check, in network namespaces the test makes: the window runs in one
// whose links carry the simulated interfaces' addresses; a peer behind them holds the cameras'
// addresses, so its kernel answers ARP for them.
#include "tests/app/CameraWindow.h"
#include "tests/support/NetNamespaces.h"

#include "app/AddressHelpers.h"
#include "app/ProgressDialog.h"

#include "tlconsumer/include/KXAPI2Device.h"
#include "tlconsumer/include/KXAPI2Interface.h"

#include <QDir>
#include <QImage>

#include <bitset>

namespace
{

using A = NetsoraTestAccess;

std::string withPrefix(uint32_t address, uint32_t mask)
{
    return qStringToStdString(ipToString(address)) + "/" +
           std::to_string(std::bitset<32>(mask).count());
}

TEST_F(CameraWindowTest, ForceIpProbesARealNetworkThatMirrorsTheSimulatedOne)
{
    const std::string why = NetNamespaces::unavailable();
    if (!why.empty())
    {
        GTEST_SKIP() << why << "; Force IP over a real ARP check is not tested";
    }
    open();

    // The network as the scan read it from the simulator.
    NetNamespaces lab("kxfip");
    const std::string appNs = lab.add("a");
    const std::string peerNs = lab.add("b");
    ASSERT_FALSE(appNs.empty());
    ASSERT_FALSE(peerNs.empty());
    std::map<KXAPI2::String, std::string> peerLink;
    for (const KXAPI2::String& id : A::interfaceIds(*window))
    {
        const std::string link = id.get();
        peerLink[id] = "kxp" + std::to_string(peerLink.size());
        ASSERT_TRUE(lab.link(appNs, link, "", peerNs, peerLink[id], ""));
        ASSERT_TRUE(NetNamespaces::ip(appNs, "addr add " +
                                                 withPrefix(A::interfaceAddresses(*window)[id],
                                                            A::interfaceMasks(*window)[id]) +
                                                 " dev " + link));
    }
    for (const auto& [id, device] : A::devices(*window))
    {
        const std::string address =
            withPrefix(A::deviceAddresses(*window)[id], A::deviceMasks(*window)[id]);
        ASSERT_TRUE(NetNamespaces::ip(peerNs, "addr add " + address + " dev " +
                                                  peerLink[device->GetParent()->GetID()]))
            << address;
    }
    // A host that is no camera on the first candidate, so that the probe finds it in use.
    ASSERT_TRUE(NetNamespaces::ip(peerNs, "addr add 192.168.10.2/24 dev " + peerLink["SimIf0"]));

    setArpRequest({});
    {
        EnterNetNamespace inside(appNs);
        ASSERT_TRUE(inside.entered());
        const int row =
            1 + static_cast<int>(std::find(A::deviceIds(*window).begin(),
                                           A::deviceIds(*window).end(), "SimGev-KX0002") -
                                 A::deviceIds(*window).begin());
        clickCamera(row);
        ModalAnswerer answerer;
        QMetaObject::invokeMethod(window.get(), "slot_ForceIp");
    }

    const std::string progress = progressText();
    EXPECT_NE(progress.find("IP 192.168.10.2 already in use (MAC: "), std::string::npos)
        << progress;
    EXPECT_NE(progress.find("trying to set IP 192.168.10.3 ..."), std::string::npos) << progress;
    EXPECT_NE(progress.find("*** ForceIP completed ***"), std::string::npos) << progress;
    EXPECT_EQ(progress.find("Failed to Force IP"), std::string::npos) << progress;
    // After the rescan KX0002 is reachable on SimIf0.
    EXPECT_TRUE(A::wrongSubnet(*window).empty());
    KXAPI2::Device* camera = A::devices(*window)["SimGev-KX0002"];
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetParent()->GetID(), "SimIf0");
    EXPECT_EQ(A::deviceAddresses(*window)["SimGev-KX0002"], 0xC0A80A03u);
    EXPECT_TRUE(camera->IsOpen());

    const QString shots = KX_APP_SHOT_DIR;
    QDir().mkpath(shots);
    clickCamera(2);
    showAtContentSize();
    EXPECT_TRUE(window->grab().toImage().save(shots + "/netsora-force-ip.png"));
    EXPECT_TRUE(A::progressDialog(*window)->grab().toImage().save(
        shots + "/netsora-force-ip-progress.png"));
}

} // namespace
