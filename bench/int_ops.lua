local h, i = 0, 0
while i < 2000000 do
  h = (h + (i & 255) + (i >> 3)) % 1000003
  i = i + 1
end
print(h)
