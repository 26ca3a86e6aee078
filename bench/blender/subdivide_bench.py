# Times one level of Blender's Subdivision Surface modifier (Catmull-Clark) applied to
# the quads of subdivide_bench's database, for subdivide_bench to hold ours against in
# the same run.
#
#   blender -b -P bench/blender/subdivide_bench.py -- FACES [ROUNDS]
#
# The mesh is the bench database's quads as our Subdivide sees them: welded by exact
# position (rows of 250 unit cells, 1 000 rows to a sheet, the next sheet 0.5 higher),
# each quad with its own texture coordinates over the whole texture. The modifier is set
# to give what one iteration of ours gives on it: one level, no limit surface (the new
# points are those of one Catmull-Clark step, not their limit), corners kept, texture
# coordinates interpolated linearly. Prints "blender subdivide SECONDS" per round (the
# evaluation of the modifier and taking its mesh out, which is what applying it costs),
# every round in a fresh object, the first round of the process first; and "blender
# peak-mb MB", the process's resident high-water mark over that round (reset before it).
import sys
import time

import bpy

FACES_PER_OBJECT = 250


def reset_peak():
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")


def peak_mb():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def quads(faces):
    """Vertices welded by position, and each quad's four vertex indices."""
    index = {}
    verts = []
    polys = []
    for i in range(faces):
        obj, cell = divmod(i, FACES_PER_OBJECT)
        y0 = obj % 1000
        z = (obj // 1000) * 0.5
        corners = []
        for u, v in ((0, 0), (1, 0), (1, 1), (0, 1)):
            key = (float(cell + u), float(y0 + v), z)
            at = index.get(key)
            if at is None:
                at = index[key] = len(verts)
                verts.append(key)
            corners.append(at)
        polys.append(corners)
    return verts, polys


def main():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    faces = int(argv[0]) if argv else 262144
    rounds = int(argv[1]) if len(argv) > 1 else 1
    verts, polys = quads(faces)
    mesh = bpy.data.meshes.new("quads")
    mesh.from_pydata(verts, [], polys)
    uv = mesh.uv_layers.new(name="uv")
    corner_uvs = ((0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0))
    flat = [c for k in range(len(mesh.loops)) for c in corner_uvs[k % 4]]
    uv.data.foreach_set("uv", flat)
    mesh.update()
    print("blender faces %d" % len(mesh.polygons))
    made_faces = 0
    for _ in range(rounds):
        obj = bpy.data.objects.new("quads", mesh)
        bpy.context.scene.collection.objects.link(obj)
        modifier = obj.modifiers.new("Subdivision", "SUBSURF")
        modifier.subdivision_type = "CATMULL_CLARK"
        modifier.levels = 1
        modifier.render_levels = 1
        modifier.use_limit_surface = False
        modifier.boundary_smooth = "PRESERVE_CORNERS"
        modifier.uv_smooth = "NONE"
        reset_peak()
        start = time.perf_counter()
        depsgraph = bpy.context.evaluated_depsgraph_get()
        evaluated = obj.evaluated_get(depsgraph)
        made = evaluated.to_mesh()
        took = time.perf_counter() - start
        made_faces = len(made.polygons)
        print("blender subdivide %.6f" % took, flush=True)
        print("blender peak-mb %.1f" % peak_mb(), flush=True)
        evaluated.to_mesh_clear()
        bpy.data.objects.remove(obj)
    print("blender result-faces %d" % made_faces)
    if made_faces != 4 * faces:
        raise SystemExit("the subdivision has %d faces, not %d" % (made_faces, 4 * faces))


main()
