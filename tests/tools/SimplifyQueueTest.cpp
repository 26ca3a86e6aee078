// The simplification's collapse queue and live-position table held against plain
// references (an ordered set of (cost, id), a map by position) through long random
// runs of the calls a collapse makes: edges taken out and put back at new costs
// between pops, a table erased and filled again in few slots so that runs wrap; the
// lists inside the mesh's objects; and the pools the mesh's objects are made in.
#include <tools/mesh/SimplifyTool.h>

#include <framework/base/Parallel.h>

#include <gtest/gtest.h>

#include <atomic>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using Edge = SimplifyTool::Edge;
using Vertex = SimplifyTool::Vertex;

TEST(SimplifyQueue, PopsTheCheapestQueuedEdgeAsAnOrderedSetWould)
{
    struct Case
    {
        size_t edges;
        int costs; // distinct costs: few make many ties, told apart by id
        int rounds;
    };
    for (const Case& c : {Case{40, 3, 400}, Case{300, 1000, 2000}, Case{5, 1, 50}})
    {
        std::mt19937 random(static_cast<unsigned>(c.edges));
        std::vector<std::unique_ptr<Edge>> edges;
        for (size_t i = 0; i < c.edges; ++i) edges.push_back(std::make_unique<Edge>(nullptr, nullptr, uint32_t(3 * i + 1)));
        SimplifyTool::Queue queue;
        std::set<std::pair<double, uint32_t>> reference;
        std::map<uint32_t, Edge*> byId;
        std::map<Edge*, double> keyOf;
        for (auto& edge : edges) byId[edge->id] = edge.get();
        auto cost = [&] { return double(std::uniform_int_distribution<int>(0, c.costs - 1)(random)) / c.costs; };
        auto push = [&](Edge* edge) {
            // A queued edge pushed again keeps its place.
            if (!keyOf.count(edge))
            {
                keyOf[edge] = edge->cost;
                reference.insert({edge->cost, edge->id});
            }
            queue.push(edge);
        };
        auto remove = [&](Edge* edge) {
            if (keyOf.count(edge))
            {
                reference.erase({keyOf[edge], edge->id});
                keyOf.erase(edge);
            }
            queue.remove(edge);
        };
        for (auto& edge : edges)
        {
            edge->cost = cost();
            push(edge.get());
        }
        for (int round = 0; round < c.rounds && !reference.empty(); ++round)
        {
            // As around a collapse: some edges out, some of them back at a new cost,
            // some pushed twice, some taken out for good, then one pop.
            const int touched = std::uniform_int_distribution<int>(0, 6)(random);
            for (int k = 0; k < touched; ++k)
            {
                Edge* edge = edges[std::uniform_int_distribution<size_t>(0, c.edges - 1)(random)].get();
                remove(edge);
                if (random() % 4 != 0)
                {
                    if (random() % 2) edge->cost = cost();
                    push(edge);
                    if (random() % 3 == 0) push(edge);
                }
            }
            ASSERT_EQ(queue.size(), reference.size()) << "round " << round;
            if (queue.empty()) continue;
            const std::pair<double, uint32_t> expected = *reference.begin();
            Edge* popped = queue.pop();
            ASSERT_EQ(popped, byId[expected.second]) << "round " << round;
            EXPECT_FALSE(popped->queued);
            reference.erase(reference.begin());
            keyOf.erase(popped);
            // An edge popped comes back now and then, as edges do after a merge.
            if (random() % 5 == 0)
            {
                popped->cost = cost();
                push(popped);
            }
        }
        queue.clear();
        for (auto& edge : edges) EXPECT_FALSE(edge->queued);
        EXPECT_TRUE(queue.empty());
        // A cleared queue takes the same edges again.
        for (auto& edge : edges) queue.push(edge.get());
        EXPECT_EQ(queue.size(), edges.size());
        queue.clear();
    }
}

TEST(SimplifyPositionTable, FindsWhatAMapByPositionFinds)
{
    std::mt19937 random(7);
    // Few distinct positions, -0 among them, so that probes collide and wrap.
    std::vector<osg::Vec3d> positions;
    for (int i = 0; i < 60; ++i) positions.emplace_back(i % 7, i / 7, i % 3 ? 0.0 : -0.0);
    std::vector<std::unique_ptr<Vertex>> vertices;
    SimplifyTool::PositionTable table;
    std::map<std::tuple<double, double, double>, Vertex*> reference;
    auto keyOf = [](const osg::Vec3d& p) { return std::make_tuple(p.x() + 0.0, p.y() + 0.0, p.z() + 0.0); };
    for (int step = 0; step < 5000; ++step)
    {
        const osg::Vec3d& p = positions[std::uniform_int_distribution<size_t>(0, positions.size() - 1)(random)];
        auto known = reference.find(keyOf(p));
        if (known == reference.end())
        {
            vertices.push_back(std::make_unique<Vertex>(p));
            table.insert(vertices.back().get());
            reference[keyOf(p)] = vertices.back().get();
        }
        else if (random() % 2)
        {
            table.erase(known->second);
            reference.erase(known);
        }
        // Erasing a vertex the table does not hold changes nothing.
        if (step % 50 == 0)
        {
            Vertex stranger(p);
            table.erase(&stranger);
        }
        for (const osg::Vec3d& q : positions)
        {
            auto expected = reference.find(keyOf(q));
            ASSERT_EQ(table.find(q), expected == reference.end() ? nullptr : expected->second) << "step " << step;
        }
    }
    table.clear();
    EXPECT_EQ(table.find(positions.front()), nullptr);
}

// The lists inside the mesh's objects, through the calls the mesh makes (insertions
// anywhere, erasures of one item and of runs, reserving, clearing, giving the heap
// back), held to a vector: inside the object and on the heap, and across the change.
/// Items that fit inside go back there.
template <class List>
void shrinkInside(List& list, size_t inside, std::true_type)
{
    const size_t room = list.capacity();
    list.shrinkInside();
    EXPECT_EQ(list.capacity(), list.size() <= inside ? inside : room);
}
template <class List>
void shrinkInside(List&, size_t, std::false_type)
{
}

template <class List, bool shrinks = false>
void checkListAgainstVector(size_t inside, size_t most, unsigned seed)
{
    std::mt19937 random(seed);
    static int objects[64];
    List list;
    std::vector<int*> reference;
    const auto same = [&]() {
        if (list.size() != reference.size() || list.empty() != reference.empty()) return false;
        if (list.capacity() < list.size()) return false;
        if (static_cast<size_t>(list.end() - list.begin()) != reference.size()) return false;
        for (size_t i = 0; i < reference.size(); ++i)
            if (list[i] != reference[i] || list.begin()[i] != reference[i]) return false;
        return reference.empty() || list.back() == reference.back();
    };
    for (int step = 0; step < 4000; ++step)
    {
        int* item = &objects[random() % 64];
        const unsigned what = random() % 16;
        if (what < 6 && reference.size() < most)
        {
            const size_t at = reference.empty() ? 0 : random() % (reference.size() + 1);
            EXPECT_EQ(*list.insert(list.begin() + at, item), item);
            reference.insert(reference.begin() + static_cast<std::ptrdiff_t>(at), item);
        }
        else if (what < 9 && reference.size() < most)
        {
            list.push_back(item);
            reference.push_back(item);
        }
        else if (what < 12 && !reference.empty())
        {
            const size_t at = random() % reference.size();
            const auto next = list.erase(list.begin() + at);
            reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(at));
            EXPECT_EQ(static_cast<size_t>(next - list.begin()), at);
        }
        else if (what < 13 && !reference.empty())
        {
            const size_t first = random() % reference.size();
            const size_t last = first + random() % (reference.size() - first + 1);
            list.erase(list.begin() + first, list.begin() + last);
            reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(first),
                            reference.begin() + static_cast<std::ptrdiff_t>(last));
        }
        else if (what < 14)
        {
            const size_t wanted = random() % (2 * most + 1);
            list.reserve(wanted);
            EXPECT_GE(list.capacity(), wanted);
        }
        else if (what < 15 && random() % 4 == 0)
        {
            list.clear();
            reference.clear();
        }
        else if (random() % 4 == 0)
        {
            list.release();
            reference.clear();
        }
        else
            shrinkInside(list, inside, std::integral_constant<bool, shrinks>());
        ASSERT_TRUE(same()) << "step " << step;
    }
}

TEST(SimplifyLists, HoldWhatAVectorHoldsInsideTheirObjectAndOnTheHeap)
{
    checkListAgainstVector<simplification::CompactList<int*, 2>>(2, 9, 1);
    checkListAgainstVector<simplification::CompactList<int*, 3>>(3, 5, 2);
    checkListAgainstVector<simplification::CompactList<int*, 8>>(8, 30, 3);
    checkListAgainstVector<simplification::CompactList<int*, 1>>(1, 4, 4);
    checkListAgainstVector<simplification::InlineList<int*, 8>, true>(8, 30, 5);
    checkListAgainstVector<simplification::InlineList<int*, 2>, true>(2, 9, 6);
}

// A pool's large blocks have their pages brought in on helper threads and go to the
// class's spares when it is cleared; pools on two threads at once share the spares.
TEST(SimplifyPoolThread, LargeBlocksHoldEveryObjectAndAreReusedAfterClearing)
{
    struct Item
    {
        explicit Item(size_t v, std::atomic<size_t>& count) : value(v), destroyed(&count) {}
        ~Item() { ++*destroyed; }
        size_t value;
        std::atomic<size_t>* destroyed;
        char filler[48];
    };
    // Over the 16 MiB from which a reserved block is brought in ahead.
    const size_t large = (size_t(20) << 20) / sizeof(Item);
    std::atomic<size_t> destroyed{0};
    auto fill = [&](simplification::Pool<Item>& pool, size_t reserved, size_t made) {
        pool.reserve(reserved);
        std::vector<Item*> items;
        for (size_t i = 0; i < made; ++i) items.push_back(pool.make(i, destroyed));
        for (size_t i = 0; i < made; ++i)
            if (items[i]->value != i) return std::vector<Item*>();
        return items;
    };
    const Item* first = nullptr;
    {
        simplification::Pool<Item> pool;
        // More than reserved: the rest in blocks of the usual size.
        const std::vector<Item*> items = fill(pool, large, large + 3000);
        ASSERT_EQ(items.size(), large + 3000);
        first = items.front();
        EXPECT_EQ(items[large - 1], items.front() + (large - 1));
        pool.clear();
        EXPECT_EQ(destroyed.load(), large + 3000);
        // The cleared block is the next reservation's.
        EXPECT_EQ(fill(pool, large * 7 / 8, 10).front(), first);
    }
    EXPECT_EQ(destroyed.load(), large + 3010);
    destroyed = 0;
    // Two pools at once on two threads, each reserving, filling and clearing.
    std::vector<size_t> counts(2, 0);
    zelk::parallelFor(0, 2, 1, [&](size_t from, size_t to) {
        for (size_t part = from; part < to; ++part)
            for (int round = 0; round < 3; ++round)
            {
                simplification::Pool<Item> pool;
                counts[part] += fill(pool, large - 1000 * part, large - 1000 * part).size();
            }
    });
    EXPECT_EQ(counts[0] + counts[1], 3 * (2 * large - 1000));
    EXPECT_EQ(destroyed.load(), 3 * (2 * large - 1000));
}

} // namespace
