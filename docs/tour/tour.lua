-- Makes the tour's database: a ground polygon, a disk and a sphere, saved as arg[1].
--   zelkon tour.lua /tmp/tour.flt
local file = arg[1] or "tour.flt"
zelk.newModel(file)
zelk.create("GROUP")
zelk.create("OBJECT")
zelk.createPolygon(-10, -10, 0, 10, -10, 0, 10, 10, 0, -10, 10, 0)
zelk.createDisk(-5, 5, 0.01, -3, 5, 0.01, 0, 0, 1, 24)
zelk.createSphere(4, -4, 2, 6, -4, 2, 12, 24)
if not zelk.saveModelAs(file) then error("could not save " .. file) end
print("made " .. file)
