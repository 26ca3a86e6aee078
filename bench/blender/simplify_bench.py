# Times Blender's Decimate modifier (collapse) taking a closed torus of triangles to a
# tenth of its faces, for simplify_bench to hold ours against in the same run.
#
#   blender -b -P bench/blender/simplify_bench.py -- FACES [ROUNDS]
#
# The torus is the one simplify_bench writes: major radius 3, minor radius 1, FACES / 2
# quadrilaterals (twice as many around as across), each split into two triangles the
# same way. Prints "blender simplify SECONDS" per round (the evaluation of the modifier
# and taking its mesh out); when ZELKON_SIMPLIFY_BENCH_OUT is set, the last round's
# result is written there as "v x y z" and "f a b c" lines for the bench to measure.
import math
import os
import sys
import time

import bpy


def torus(faces):
    across = max(3, int(round(math.sqrt(faces / 4))))
    around = 2 * across
    verts = []
    for i in range(around):
        u = 2 * math.pi * i / around
        for j in range(across):
            v = 2 * math.pi * j / across
            verts.append(((3 + math.cos(v)) * math.cos(u), (3 + math.cos(v)) * math.sin(u), math.sin(v)))
    tris = []
    for i in range(around):
        for j in range(across):
            a = i * across + j
            b = ((i + 1) % around) * across + j
            c = ((i + 1) % around) * across + (j + 1) % across
            d = i * across + (j + 1) % across
            tris.append((a, b, c))
            tris.append((a, c, d))
    return verts, tris


def main():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    faces = int(argv[0]) if argv else 262144
    rounds = int(argv[1]) if len(argv) > 1 else 1
    verts, tris = torus(faces)
    mesh = bpy.data.meshes.new("torus")
    mesh.from_pydata(verts, [], tris)
    mesh.update()
    print("blender faces %d" % len(mesh.polygons))
    result = None
    for _ in range(rounds):
        obj = bpy.data.objects.new("torus", mesh)
        bpy.context.scene.collection.objects.link(obj)
        modifier = obj.modifiers.new("Decimate", "DECIMATE")
        modifier.decimate_type = "COLLAPSE"
        modifier.ratio = 0.1
        start = time.perf_counter()
        depsgraph = bpy.context.evaluated_depsgraph_get()
        evaluated = obj.evaluated_get(depsgraph)
        made = evaluated.to_mesh()
        took = time.perf_counter() - start
        print("blender simplify %.6f" % took, flush=True)
        if result is not None:
            bpy.data.meshes.remove(result)
        result = bpy.data.meshes.new_from_object(evaluated)
        evaluated.to_mesh_clear()
        bpy.data.objects.remove(obj)
    print("blender result-faces %d" % len(result.polygons))
    out = os.environ.get("ZELKON_SIMPLIFY_BENCH_OUT")
    if out:
        with open(out, "w") as f:
            for v in result.vertices:
                f.write("v %.9f %.9f %.9f\n" % tuple(v.co))
            for p in result.polygons:
                ids = list(p.vertices)
                for k in range(1, len(ids) - 1):
                    f.write("f %d %d %d\n" % (ids[0], ids[k], ids[k + 1]))


main()
