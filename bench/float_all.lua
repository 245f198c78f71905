local inside = 0
for row = 1, 100 do
  for col = 1, 200 do
    local cr = (col - 1) / 80.0 - 2.0
    local ci = (row - 1) / 50.0 - 1.0
    local zr, zi, k = 0.0, 0.0, 0
    while k < 100 and zr * zr + zi * zi <= 4.0 do
      local t = zr * zr - zi * zi + cr
      zi = 2.0 * zr * zi + ci
      zr = t
      k = k + 1
    end
    if k == 100 then inside = inside + 1 end
  end
end
print(inside)
