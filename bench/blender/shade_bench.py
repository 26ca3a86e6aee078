# Times Blender's shade smooth of every face of a grid of quads with its split normals
# computed (auto smooth, angle 180 degrees), for shade_bench to hold ours against in the
# same run.
#
#   blender -b -P bench/blender/shade_bench.py -- FACES [ROUNDS] [welded|unwelded]
#
# Prints "blender shade SECONDS" per round, the first round of the process first: the
# smooth flag set on every face, the face and vertex normals made again (the positions
# are marked changed before each round) and the split normals of every corner computed,
# which is what the program's smooth shading gives (a normal per corner). Before each
# round the faces are flat again and the split normals freed (not timed). "welded" (the
# default) is Blender's grid, each vertex shared by up to four quads; "unwelded" the same
# quads each with four vertices of its own, as the program's benchmark file holds them.
import math
import os
import sys
import time

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quad_grid import arguments, make_grid  # noqa: E402


def main():
    faces, rounds, welded, _ = arguments()
    bm = make_grid(faces, welded)
    mesh = bpy.data.meshes.new("quads")
    bm.to_mesh(mesh)
    bm.free()
    count = len(mesh.polygons)
    print("blender faces %d" % count)
    smooth = [True] * count
    flat = [False] * count
    for _ in range(rounds):
        mesh.polygons.foreach_set("use_smooth", flat)
        mesh.use_auto_smooth = False
        mesh.free_normals_split()
        vertex = mesh.vertices[0]
        vertex.co = vertex.co
        start = time.perf_counter()
        mesh.polygons.foreach_set("use_smooth", smooth)
        mesh.use_auto_smooth = True
        mesh.auto_smooth_angle = math.pi
        mesh.calc_normals_split()
        took = time.perf_counter() - start
        print("blender shade %.6f" % took, flush=True)
    if len(mesh.loops) != 4 * count or mesh.loops[0].normal.length < 0.5:
        raise SystemExit("the split normals were not computed")


main()
